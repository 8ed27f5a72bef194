// What the engine asks of a script class through its attributes: the
// components it needs on its game object, and whether it is an editor
// script. Both walk the class and its bases up to MonoBehaviour, reading
// only the attributes each class declares itself.
using System;
using System.Collections.Generic;

namespace VornaEngine
{
    // Declares up to three component types that a script needs on its game
    // object; a class may carry it several times.
    [AttributeUsage(AttributeTargets.Class, AllowMultiple = true)]
    public sealed class ComponentDependencyAttribute : Attribute
    {
        // The first, second and third required type; an unused one is null.
        public Type m_Type0;
        public Type m_Type1;
        public Type m_Type2;

        public ComponentDependencyAttribute(Type requiredComponent)
        {
            m_Type0 = requiredComponent;
        }

        public ComponentDependencyAttribute(Type requiredComponent, Type requiredComponent2)
        {
            m_Type0 = requiredComponent;
            m_Type1 = requiredComponent2;
        }

        public ComponentDependencyAttribute(Type requiredComponent, Type requiredComponent2, Type requiredComponent3)
        {
            m_Type0 = requiredComponent;
            m_Type1 = requiredComponent2;
            m_Type2 = requiredComponent3;
        }
    }

    // Marks a script class, and every class derived from it, as an editor
    // script.
    [AttributeUsage(AttributeTargets.Class, Inherited = false)]
    public sealed class EditorScriptAttribute : Attribute
    {
        public EditorScriptAttribute() {}
    }

    sealed partial class AttributeHelperEngine
    {
        static Type[] GetRequiredComponents(Type klass)
        {
            List<Type> required = null;
            while (klass != null && klass != typeof(MonoBehaviour))
            {
                object[] attributes = klass.GetCustomAttributes(typeof(ComponentDependencyAttribute), false);
                for (int i = 0; i < attributes.Length; ++i)
                {
                    ComponentDependencyAttribute dependency = (ComponentDependencyAttribute)attributes[i];
                    // One attribute on a class right below MonoBehaviour:
                    // the three slots as they are, nulls included.
                    if (required == null && attributes.Length == 1 && klass.BaseType == typeof(MonoBehaviour))
                        return new Type[] { dependency.m_Type0, dependency.m_Type1, dependency.m_Type2 };
                    if (required == null)
                        required = new List<Type>();
                    if (dependency.m_Type0 != null)
                        required.Add(dependency.m_Type0);
                    if (dependency.m_Type1 != null)
                        required.Add(dependency.m_Type1);
                    if (dependency.m_Type2 != null)
                        required.Add(dependency.m_Type2);
                }
                klass = klass.BaseType;
            }
            return required == null ? null : required.ToArray();
        }

        static bool CheckIsEditorScript(Type klass)
        {
            while (klass != null && klass != typeof(MonoBehaviour))
            {
                if (klass.GetCustomAttributes(typeof(EditorScriptAttribute), false).Length > 0)
                    return true;
                klass = klass.BaseType;
            }
            return false;
        }
    }
}
