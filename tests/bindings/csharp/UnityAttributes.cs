// Stands in for UnityEngine's AOT.MonoPInvokeCallbackAttribute, so that the binding's Unity
// branch (UNITY defined) is compiled and checked outside Unity.
namespace AOT
{
    [System.AttributeUsage(System.AttributeTargets.Method)]
    public sealed class MonoPInvokeCallbackAttribute : System.Attribute
    {
        public MonoPInvokeCallbackAttribute(System.Type type) { Type = type; }

        public System.Type Type { get; private set; }
    }
}
