// A module without an assembly manifest: a valid image that the runtime
// cannot load as an assembly.
public class OnlyInAModule {}
