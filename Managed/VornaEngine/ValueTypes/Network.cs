// A managed type that a script message names as its parameter.
namespace VornaEngine
{
    public enum NetworkDisconnection { LostConnection = 0, Disconnected = 1 }
}
