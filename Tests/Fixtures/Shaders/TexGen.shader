// Texture coordinates generated per stage: a reflection cube map with its
// matrix, and a sphere map set on the property.
Shader "Test/TexGen" {
    Properties {
        _Cube ("Reflection", Cube) = "_Skybox" { TexGen CubeReflect }
        _Sphere ("Sphere", 2D) = "black" { TexGen SphereMap }
        _Projected ("Projected", 2D) = "white" { TexGen EyeLinear Matrix [_ProjMatrix] }
        _Object ("Object", 2D) = "white" { TexGen ObjectLinear LightmapMode }
    }
    SubShader {
        Pass {
            BindChannels {
                Bind "Vertex", vertex
                Bind "normal", normal
                Bind "texcoord", texcoord0
            }
            SetTexture [_Cube] { Matrix [_Reflection] combine texture }
            SetTexture [_Sphere] { combine texture + previous }
            SetTexture [_Projected] { Matrix [_ProjMatrix] combine texture * previous }
        }
    }
}
