// The legacy emitter's emit flag. A null or destroyed emitter raises
// NullReferenceException before anything happens.
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Particles/ParticleEmitter.h"
#include "Runtime/Particles/ScriptBindings/ParticlesHandlers.h"

void ParticleEmitter_set_emit(MonoObject* self, ScriptingBool value)
{
    ScriptingObjectToReference<ParticleEmitter>(self).SetEmit(value != 0);
}
