// The first link of a fallback chain: nothing here runs, so the fallback
// and its dependency decide.
Shader "Test/FallbackChain" {
    Dependency "BaseShader" = "Test/VertexLit"
    CustomEditor "FallbackChainEditor"
    Fallback "Test/GrabAndUsePass"
}
