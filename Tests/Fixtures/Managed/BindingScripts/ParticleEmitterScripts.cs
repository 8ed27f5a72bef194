// Entry points of the legacy emitter binding tests: a script setting the
// emit flag. They answer "ok" or "<exception class>".
using System;
using VornaEngine;

namespace GameObjectFixtures
{
    public static class ParticleEmitterCalls
    {
        public static string SetEmit(ParticleEmitter emitter, bool value)
        {
            try { emitter.emit = value; return "ok"; }
            catch (Exception e) { return e.GetType().Name; }
        }
    }
}
