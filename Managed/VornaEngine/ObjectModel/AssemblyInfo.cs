// The managed test assemblies see the engine assembly's internals: they
// build wrappers and handles the way the engine does.
using System.Runtime.CompilerServices;

[assembly: InternalsVisibleTo("VornaEngine.Tests")]
[assembly: InternalsVisibleTo("BindingScripts")]
