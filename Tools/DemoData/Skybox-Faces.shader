// The demo's sky: one solid colour per cube face, one pass per face in the
// skybox's face order (+z, -z, +x, -x, +y, -y).
Shader "Demo/Sky Faces" {
    SubShader {
        Tags { "Queue" = "Background" }
        Pass { ZWrite Off Cull Off Color (0.4, 0.6, 0.8, 1) }
        Pass { ZWrite Off Cull Off Color (0.3, 0.5, 0.7, 1) }
        Pass { ZWrite Off Cull Off Color (0.5, 0.6, 0.8, 1) }
        Pass { ZWrite Off Cull Off Color (0.5, 0.6, 0.8, 1) }
        Pass { ZWrite Off Cull Off Color (0.2, 0.4, 0.8, 1) }
        Pass { ZWrite Off Cull Off Color (0.1, 0.2, 0.3, 1) }
    }
}
