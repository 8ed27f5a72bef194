// Text and hashing shared by the value types.
using System;
using System.Globalization;

namespace VornaEngine
{
    // Every value type's ToString goes through here, so that a script's text
    // never depends on the player's locale: (1.5, 0, 0) prints "1.5" under
    // any current culture.
    public sealed partial class StringFormatHelper
    {
        public static string Format(string format, params object[] args)
        {
            return string.Format(CultureInfo.InvariantCulture, format, args);
        }
    }

    // The value types hash a float by its bit pattern read as a signed
    // integer, so 0 and -0 (equal, but different bits) hash apart.
    static class FloatHash
    {
        internal static int Of(float value) { return BitConverter.SingleToInt32Bits(value); }
    }
}
