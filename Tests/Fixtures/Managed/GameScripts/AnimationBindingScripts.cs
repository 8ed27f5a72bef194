// Script behaviours whose fields legacy animation curves write, and a
// stand-in for a native record's managed wrapper.
using System;
using VornaEngine;

namespace LifeCycle
{
    public class AnimatedFields : MonoBehaviour
    {
        public float speed = 1.5f;
        public bool open;
        public int count;
    }

    public class AnimatedFieldsChild : AnimatedFields
    {
        public float extra = 2.0f;
    }

    public class UnrelatedFields : MonoBehaviour
    {
        public float speed = 3.0f;
    }

    // The first field receives the native record's address.
    public class NativeRecordWrapper
    {
        public IntPtr m_Ptr;
    }
}
