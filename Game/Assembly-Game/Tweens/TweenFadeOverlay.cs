// The camera fade overlay: one full-screen GUI texture above the scene,
// kept in cameraFade, whose colour the camera fades tween. It starts fully
// transparent. Whether it exists is the engine's truth test, so an overlay
// destroyed by any means counts as gone once the engine has destroyed it
// (at the end of the frame).
using VornaEngine;

public partial class TweenComponent
{
    // A new texture of the screen's size in one colour; the caller owns it.
    public static Texture2D SolidScreenTexture(Color colour)
    {
        var texture = new Texture2D(Screen.width, Screen.height, (TextureFormat)5, false);
        var pixels = new Color[Screen.width * Screen.height];
        for (int i = 0; i < pixels.Length; ++i)
            pixels[i] = colour;
        texture.SetPixels(pixels);
        texture.Apply();
        return texture;
    }

    public static GameObject AddFadeOverlay()
    {
        // An overlay exists: no texture is made for nothing.
        if (cameraFade)
            return null;
        return AddFadeOverlay(SolidScreenTexture(Color.black), TweenDefaults.fadeOverlayDepth);
    }

    public static GameObject AddFadeOverlay(Texture texture)
    {
        return AddFadeOverlay(texture, TweenDefaults.fadeOverlayDepth);
    }

    // Null when an overlay exists already; that one is left as it is.
    public static GameObject AddFadeOverlay(Texture texture, int depth)
    {
        if (cameraFade)
            return null;
        cameraFade = new GameObject(GameTexts.FadeOverlayName);
        cameraFade.transform.position = new Vector3(0.5f, 0.5f, (float)depth);
        var overlay = (GUITexture)cameraFade.AddComponent(typeof(GUITexture));
        overlay.texture = texture;
        overlay.color = new Color(0.5f, 0.5f, 0.5f, 0f);
        return cameraFade;
    }

    public static void SwapFadeOverlayTexture(Texture texture)
    {
        if (cameraFade)
            ((GUITexture)cameraFade.GetComponent(typeof(GUITexture))).texture = texture;
    }

    public static void SetFadeOverlayDepth(int depth)
    {
        if (!cameraFade)
            return;
        Vector3 position = cameraFade.transform.position;
        cameraFade.transform.position = new Vector3(position.x, position.y, (float)depth);
    }

    public static void DestroyFadeOverlay()
    {
        if (cameraFade)
            Destroy(cameraFade);
    }
}
