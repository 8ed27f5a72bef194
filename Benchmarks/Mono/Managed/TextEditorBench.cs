// Word moves of the text editor across a 64 KiB text: CaretNextWordEnd from
// the start until the caret reaches the end, against a compiled \w+ scan
// that finds the same word ends.
using System.Text;
using System.Text.RegularExpressions;
using VornaEngine;

namespace TextEditorBench
{
    public static class Loops
    {
        const int kLength = 64 * 1024;

        static string s_Text;
        static TextEditor s_Editor;
        static System.Text.RegularExpressions.Regex s_Words;

        // Words of letters and digits between spaces, commas and full stops:
        // characters on which the editor's word characters and \w agree.
        static string MakeText()
        {
            const string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
            string[] separators = { " ", " ", ", ", ". ", "  " };
            StringBuilder text = new StringBuilder(kLength + 16);
            uint state = 20261216;
            while (text.Length < kLength)
            {
                state = state * 1664525 + 1013904223;
                int wordLength = 1 + (int)((state >> 8) % 9);
                for (int i = 0; i < wordLength; ++i)
                {
                    state = state * 1664525 + 1013904223;
                    text.Append(letters[(int)((state >> 8) % (uint)letters.Length)]);
                }
                state = state * 1664525 + 1013904223;
                text.Append(separators[(int)((state >> 8) % (uint)separators.Length)]);
            }
            text.Length = kLength;
            return text.ToString();
        }

        public static bool Prepare()
        {
            s_Text = MakeText();
            s_Editor = new TextEditor();
            s_Editor.content.text = s_Text;
            s_Words = new System.Text.RegularExpressions.Regex(@"\w+", RegexOptions.Compiled | RegexOptions.CultureInvariant);
            long vorna = Vorna(), regex = Regex();
            return vorna == regex && vorna > kLength;
        }

        // The sum of the word ends reached, so that both loops can be
        // compared and neither is optimised away.
        public static long Vorna()
        {
            TextEditor editor = s_Editor;
            editor.cursorIndex = editor.selectIndex = 0;
            long sum = 0;
            while (editor.cursorIndex < kLength)
            {
                editor.ExecuteOp(TextEditor.TextEditOp.CaretNextWordEnd);
                sum += editor.cursorIndex;
            }
            return sum;
        }

        public static long Regex()
        {
            long sum = 0;
            int end = 0;
            for (Match match = s_Words.Match(s_Text); match.Success; match = match.NextMatch())
            {
                end = match.Index + match.Length;
                sum += end;
            }
            // The editor's last move runs over trailing separators to the end.
            if (end < kLength)
                sum += kLength;
            return sum;
        }
    }
}
