// Compiled so that the bridge fixture can refer to it, and never shipped
// next to it: a signature naming its type cannot be read.
namespace Missing
{
    public class Gone {}
}
