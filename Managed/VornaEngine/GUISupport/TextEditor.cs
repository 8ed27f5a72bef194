// The editing state of one immediate-mode text field: the text, the caret
// and the other end of the selection, focus, a saved copy to go back to, and
// every movement, selection and edit that a key can trigger. The operations
// that need to know where the text is drawn are in TextEditorGeometry.cs.
using System;
using System.Collections.Generic;

namespace VornaEngine
{
    public partial class TextEditor
    {
        public enum TextEditOp
        {
            CaretLeft = 0,
            CaretRight = 1,
            CaretUp = 2,
            CaretDown = 3,
            CaretLineHome = 4,
            CaretLineEnd = 5,
            CaretTextHome = 6,
            CaretTextEnd = 7,
            // Page moves have no action on this platform.
            CaretPageUp = 8,
            CaretPageDown = 9,
            CaretRowHome = 10,
            CaretRowEnd = 11,
            CaretPrevWordStart = 12,
            CaretNextWordEnd = 13,
            CaretNextParagraph = 14,
            CaretPrevParagraph = 15,
            CaretNextBoundary = 16,
            CaretPrevBoundary = 17,
            ExtendLeft = 18,
            ExtendRight = 19,
            ExtendUp = 20,
            ExtendDown = 21,
            ExtendTextHome = 22,
            ExtendTextEnd = 23,
            ExtendPageUp = 24,
            ExtendPageDown = 25,
            GrowRowHome = 26,
            GrowRowEnd = 27,
            ExtendRowHome = 28,
            ExtendRowEnd = 29,
            ExtendPrevWordStart = 30,
            ExtendNextWordEnd = 31,
            ExtendPrevBoundary = 32,
            ExtendNextBoundary = 33,
            ExtendPrevParagraph = 34,
            ExtendNextParagraph = 35,
            EraseForward = 36,
            EraseBackward = 37,
            EraseToPrevBoundary = 38,
            EraseToNextBoundary = 39,
            EraseToLineHome = 40,
            CutRange = 41,
            CopyRange = 42,
            PasteText = 43,
            SelectWhole = 44,
            CollapseRange = 45,
        }

        // What ExecuteOp logs, before the operation's name, for an operation
        // without an action.
        internal const string kNoActionMessage = "TextEditor: no action for the operation ";

        // Character classes: a word character, anything else, white space.
        const int kWordClass = 0;
        const int kOtherClass = 1;
        const int kSpaceClass = 3;

        // The on-screen keyboard this editor's field opened; null when none.
        public TouchScreenKeyboard keyboard;
        public GUIContent content = new GUIContent();
        public GUIStyle style = GUIServices.current.noneStyle;
        public string backupText;
        public int cursorIndex;
        public int selectIndex;
        public int controlId;
        public Rect position;
        public bool multiline;
        public bool isPassword;
        public bool hasFocus;
        public Vector2 scrollOffset = Vector2.zero;
        public Vector2 caretPixelPos;
        public Vector2 selectPixelPos;
        internal bool dragSelectsWords;
        internal int dragStartIndex;
        internal byte dragSnapMode;
        internal bool wordSelected;
        internal int dropIndex = -1;
        internal int backupCursor;
        internal int backupSelect;

        // Shared by every editor for the life of the process.
        static Dictionary<Event, TextEditOp> s_KeyTable;

        // The buffer; a content without text edits as the empty text.
        string text
        {
            get { return content.text ?? string.Empty; }
            set { content.text = value; }
        }

        int minIndex { get { return cursorIndex < selectIndex ? cursorIndex : selectIndex; } }
        int maxIndex { get { return cursorIndex > selectIndex ? cursorIndex : selectIndex; } }

        void SetBoth(int index)
        {
            cursorIndex = index;
            selectIndex = index;
        }

        internal void ClearDropIndex() { dropIndex = -1; }

        // --- Focus, backup and clamping ---

        public void SyncFromContent()
        {
            backupText = content.text;
            backupCursor = cursorIndex;
            backupSelect = selectIndex;
        }

        public void RestoreBackup()
        {
            content.text = backupText;
            cursorIndex = backupCursor;
            selectIndex = backupSelect;
        }

        public void GainFocus()
        {
            if (multiline)
                SetBoth(0);
            else
                SelectWhole();
            hasFocus = true;
        }

        public void DropFocus()
        {
            hasFocus = false;
            scrollOffset = Vector2.zero;
        }

        public void CheckKeyboardFocus()
        {
            int keyboardControl = GUIServices.current.keyboardControl;
            if (hasFocus && controlId != keyboardControl)
                DropFocus();
            if (!hasFocus && controlId == keyboardControl)
                GainFocus();
            int length = text.Length;
            cursorIndex = Clamp(cursorIndex, length);
            selectIndex = Clamp(selectIndex, length);
            if (dropIndex > length)
                dropIndex = length;
        }

        static int Clamp(int index, int length)
        {
            return index < 0 ? 0 : index > length ? length : index;
        }

        // --- Text edits ---

        public bool hasRange { get { return cursorIndex != selectIndex; } }

        public string rangeText
        {
            get
            {
                ClampIndicesToLength();
                if (cursorIndex == selectIndex)
                    return string.Empty;
                return text.Substring(minIndex, maxIndex - minIndex);
            }
        }

        // A drag can leave an end before the text, which the next focus
        // check would clamp; reading or erasing the range clamps it first.
        void ClampIndicesToLength()
        {
            int length = text.Length;
            cursorIndex = Clamp(cursorIndex, length);
            selectIndex = Clamp(selectIndex, length);
        }

        public bool EraseRange()
        {
            ClampIndicesToLength();
            if (cursorIndex == selectIndex)
                return false;
            int min = minIndex, max = maxIndex;
            string t = text;
            text = t.Substring(0, min) + t.Substring(max);
            SetBoth(min);
            ClearDropIndex();
            return true;
        }

        public void ReplaceRange(string replacement)
        {
            EraseRange();
            text = text.Insert(cursorIndex, replacement);
            SetBoth(cursorIndex + replacement.Length);
            ClearDropIndex();
        }

        public void InsertChar(char c)
        {
            ReplaceRange(c.ToString());
        }

        public bool EraseBackward()
        {
            if (hasRange)
            {
                EraseRange();
                return true;
            }
            if (cursorIndex <= 0)
                return false;
            text = text.Remove(cursorIndex - 1, 1);
            SetBoth(cursorIndex - 1);
            ClearDropIndex();
            return true;
        }

        public bool EraseForward()
        {
            if (hasRange)
            {
                EraseRange();
                return true;
            }
            if (cursorIndex >= text.Length)
                return false;
            text = text.Remove(cursorIndex, 1);
            return true;
        }

        public bool EraseToPrevBoundary()
        {
            if (hasRange)
            {
                EraseRange();
                return true;
            }
            int boundary = PrevBoundary(cursorIndex);
            if (boundary == cursorIndex)
                return false;
            text = text.Remove(boundary, cursorIndex - boundary);
            SetBoth(boundary);
            return true;
        }

        public bool EraseToNextBoundary()
        {
            if (hasRange)
            {
                EraseRange();
                return true;
            }
            int boundary = NextBoundary(cursorIndex);
            if (cursorIndex >= text.Length)
                return false;
            text = text.Remove(cursorIndex, boundary - cursorIndex);
            return true;
        }

        public bool EraseToLineHome()
        {
            if (hasRange)
            {
                EraseRange();
                return true;
            }
            int home = LineStartBefore(cursorIndex);
            if (home == cursorIndex)
                return false;
            text = text.Remove(home, cursorIndex - home);
            SetBoth(home);
            return true;
        }

        public void SelectWhole()
        {
            cursorIndex = 0;
            selectIndex = text.Length;
            ClearDropIndex();
        }

        public void CollapseRange()
        {
            selectIndex = cursorIndex;
            ClearDropIndex();
        }

        public void SelectWordAtCaret()
        {
            ClearDropIndex();
            selectIndex = cursorIndex;
            int length = text.Length;
            if (length == 0)
                return;
            if (cursorIndex >= length)
                cursorIndex = length - 1;
            if (selectIndex >= length)
                selectIndex = length - 1;
            if (cursorIndex < selectIndex)
            {
                cursorIndex = ClassRunEnd(cursorIndex, -1);
                selectIndex = ClassRunEnd(selectIndex, +1);
            }
            else
            {
                cursorIndex = ClassRunEnd(cursorIndex, +1);
                selectIndex = ClassRunEnd(selectIndex, -1);
            }
            wordSelected = true;
        }

        public void ExpandToParagraphs()
        {
            ClearDropIndex();
            string t = text;
            if (cursorIndex < t.Length)
            {
                int lineFeed = t.IndexOf('\n', cursorIndex);
                cursorIndex = lineFeed < 0 ? t.Length : lineFeed + 1;
            }
            if (selectIndex != 0)
                selectIndex = LastLineFeedAtOrBefore(selectIndex - 1) + 1;
        }

        public void MoveRangeToDropIndex()
        {
            if (dropIndex == -1)
                return;
            int drop = dropIndex;
            string moved = rangeText;
            text = text.Insert(drop, moved);
            if (drop < cursorIndex)
            {
                cursorIndex += moved.Length;
                selectIndex += moved.Length;
            }
            EraseRange();
            SetBoth(drop);
            ClearDropIndex();
        }

        // --- The clipboard ---

        public bool ClipboardHasText()
        {
            return GUIServices.current.systemCopyBuffer.Length != 0;
        }

        public void CopyRange()
        {
            if (cursorIndex == selectIndex || isPassword)
                return;
            GUIServices.current.systemCopyBuffer = rangeText;
        }

        public bool CutRange()
        {
            if (isPassword)
                return false;
            CopyRange();
            return EraseRange();
        }

        public bool PasteText()
        {
            string pasted = GUIServices.current.systemCopyBuffer;
            if (string.IsNullOrEmpty(pasted))
                return false;
            ReplaceRange(pasted);
            return true;
        }

        // --- Character classes and boundaries ---

        internal static bool IsWordChar(char c)
        {
            return char.IsLetterOrDigit(c) || c == '\'';
        }

        internal static int CharClassOf(char c)
        {
            if (char.IsWhiteSpace(c))
                return kSpaceClass;
            return IsWordChar(c) ? kWordClass : kOtherClass;
        }

        // After the run of equal-class characters at i, and past the spaces
        // that follow it; one past a tab or a line feed.
        internal int NextBoundary(int index)
        {
            string t = text;
            int length = t.Length;
            if (index >= length)
                return index;
            char c = t[index];
            int charClass = CharClassOf(c);
            if (charClass == kSpaceClass)
            {
                if (c == '\t' || c == '\n')
                    return index + 1;
            }
            else
            {
                while (index < length && CharClassOf(t[index]) == charClass)
                    ++index;
            }
            if (index == length)
                return index;
            if (t[index] == ' ')
            {
                while (index < length && char.IsWhiteSpace(t[index]))
                    ++index;
            }
            return index;
        }

        // Back over spaces, then to the start of the run of equal-class
        // characters before the caret.
        internal int PrevBoundary(int index)
        {
            string t = text;
            if (index > t.Length)
                index = t.Length;
            if (index <= 0)
                return 0;
            --index;
            while (index > 0 && t[index] == ' ')
                --index;
            int charClass = CharClassOf(t[index]);
            if (charClass != kSpaceClass)
            {
                while (index > 0 && CharClassOf(t[index - 1]) == charClass)
                    --index;
            }
            return index;
        }

        internal int NextWordEnd(int index)
        {
            string t = text;
            int length = t.Length;
            if (index < 0)
                index = 0;
            while (index < length && !IsWordChar(t[index]))
                ++index;
            while (index < length && IsWordChar(t[index]))
                ++index;
            return index;
        }

        internal int PrevWordStart(int index)
        {
            string t = text;
            if (index > t.Length)
                index = t.Length;
            --index;
            while (index > 0 && !IsWordChar(t[index]))
                --index;
            while (index >= 0 && IsWordChar(t[index]))
                --index;
            return index + 1;
        }

        // The end of the run of equal-class characters at index, walking in
        // direction (+1 or -1): the first index past it going right, its
        // first character going left; the text's ends bound it.
        internal int ClassRunEnd(int index, int direction)
        {
            string t = text;
            int length = t.Length;
            if (index < 0 || index >= length)
                return index;
            int charClass = CharClassOf(t[index]);
            do
            {
                index += direction;
                if (index < 0)
                    return 0;
                if (index >= length)
                    return length;
            } while (CharClassOf(t[index]) == charClass);
            return direction == 1 ? index : index + 1;
        }

        // --- Line feeds ---

        // The index after the last line feed before index, or 0.
        int LineStartBefore(int index)
        {
            return index <= 0 ? 0 : LastLineFeedAtOrBefore(index - 1) + 1;
        }

        // The last line feed at or before index, -1 when there is none or the
        // index lies before the text; an index past the end searches from the end.
        int LastLineFeedAtOrBefore(int index)
        {
            string t = text;
            if (index < 0 || t.Length == 0)
                return -1;
            if (index >= t.Length)
                index = t.Length - 1;
            return t.LastIndexOf('\n', index);
        }

        // The first line feed at or after index, -1 when there is none or the
        // index lies past the text.
        int FirstLineFeedAtOrAfter(int index)
        {
            string t = text;
            if (index < 0)
                index = 0;
            if (index >= t.Length)
                return -1;
            return t.IndexOf('\n', index);
        }

        // The first line feed at or after index, or the text's length.
        int LineFeedOrEnd(int index)
        {
            int lineFeed = FirstLineFeedAtOrAfter(index);
            return lineFeed < 0 ? text.Length : lineFeed;
        }

        // --- Operations ---

        public bool ExecuteOp(TextEditOp operation)
        {
            int length = text.Length;
            switch (operation)
            {
            case TextEditOp.CaretLeft: MoveLeft(); return false;
            case TextEditOp.CaretRight: MoveRight(); return false;
            case TextEditOp.CaretUp: CaretUp(); return false;
            case TextEditOp.CaretDown: CaretDown(); return false;
            case TextEditOp.CaretLineHome: SetBoth(LineStartBefore(minIndex)); return false;
            case TextEditOp.CaretLineEnd: SetBoth(LineFeedOrEnd(maxIndex)); return false;
            case TextEditOp.CaretTextHome: SetBoth(0); return false;
            case TextEditOp.CaretTextEnd: SetBoth(length); return false;
            case TextEditOp.CaretRowHome: CaretRowHome(); return false;
            case TextEditOp.CaretRowEnd: CaretRowEnd(); return false;
            case TextEditOp.CaretPrevWordStart:
                cursorIndex = minIndex;
                SetBoth(PrevWordStart(cursorIndex));
                return false;
            case TextEditOp.CaretNextWordEnd:
                cursorIndex = maxIndex;
                SetBoth(NextWordEnd(cursorIndex));
                ClearDropIndex();
                return false;
            case TextEditOp.CaretNextParagraph:
                cursorIndex = maxIndex;
                if (cursorIndex < length)
                    SetBoth(LineFeedOrEnd(cursorIndex + 1));
                return false;
            case TextEditOp.CaretPrevParagraph:
                cursorIndex = minIndex;
                SetBoth(cursorIndex >= 2 ? LastLineFeedAtOrBefore(cursorIndex - 2) + 1 : 0);
                return false;
            case TextEditOp.CaretNextBoundary:
                ClearDropIndex();
                if (hasRange)
                    MoveRight();
                else
                    SetBoth(NextBoundary(cursorIndex));
                return false;
            case TextEditOp.CaretPrevBoundary:
                ClearDropIndex();
                if (hasRange)
                    MoveLeft();
                else
                    SetBoth(PrevBoundary(cursorIndex));
                return false;
            case TextEditOp.ExtendLeft:
                if (wordSelected && cursorIndex > selectIndex)
                    SwapIndices();
                wordSelected = false;
                if (cursorIndex > 0)
                    --cursorIndex;
                return false;
            case TextEditOp.ExtendRight:
                if (wordSelected && cursorIndex < selectIndex)
                    SwapIndices();
                wordSelected = false;
                if (cursorIndex < length)
                    ++cursorIndex;
                return false;
            case TextEditOp.ExtendUp: ExtendUp(); return false;
            case TextEditOp.ExtendDown: ExtendDown(); return false;
            case TextEditOp.ExtendTextHome: cursorIndex = 0; return false;
            case TextEditOp.ExtendTextEnd: cursorIndex = length; return false;
            case TextEditOp.GrowRowHome: GrowRowHome(); return false;
            case TextEditOp.GrowRowEnd: GrowRowEnd(); return false;
            case TextEditOp.ExtendRowHome: ExtendRowHome(); return false;
            case TextEditOp.ExtendRowEnd: ExtendRowEnd(); return false;
            case TextEditOp.ExtendPrevWordStart:
            {
                ClearDropIndex();
                bool wasAbove = cursorIndex > selectIndex;
                cursorIndex = PrevWordStart(cursorIndex);
                if (wasAbove && cursorIndex < selectIndex)
                    cursorIndex = selectIndex;
                return false;
            }
            case TextEditOp.ExtendNextWordEnd:
            {
                ClearDropIndex();
                bool wasBelow = cursorIndex < selectIndex;
                cursorIndex = NextWordEnd(cursorIndex);
                if (wasBelow && cursorIndex > selectIndex)
                    cursorIndex = selectIndex;
                return false;
            }
            case TextEditOp.ExtendPrevBoundary:
                ClearDropIndex();
                cursorIndex = PrevBoundary(cursorIndex);
                return false;
            case TextEditOp.ExtendNextBoundary:
                ClearDropIndex();
                cursorIndex = NextBoundary(cursorIndex);
                return false;
            case TextEditOp.ExtendPrevParagraph:
                ClearDropIndex();
                if (cursorIndex > 1)
                {
                    bool wasAbove = cursorIndex > selectIndex;
                    cursorIndex = LastLineFeedAtOrBefore(cursorIndex - 2) + 1;
                    if (wasAbove && cursorIndex < selectIndex)
                        cursorIndex = selectIndex;
                }
                else
                {
                    SetBoth(0);
                }
                return false;
            case TextEditOp.ExtendNextParagraph:
                ClearDropIndex();
                if (cursorIndex < length)
                {
                    bool wasBelow = cursorIndex < selectIndex;
                    cursorIndex = LineFeedOrEnd(cursorIndex + 1);
                    if (wasBelow && cursorIndex > selectIndex)
                        cursorIndex = selectIndex;
                }
                return false;
            case TextEditOp.EraseForward: return EraseForward();
            case TextEditOp.EraseBackward: return EraseBackward();
            case TextEditOp.EraseToPrevBoundary: return EraseToPrevBoundary();
            case TextEditOp.EraseToNextBoundary: return EraseToNextBoundary();
            case TextEditOp.EraseToLineHome: return EraseToLineHome();
            case TextEditOp.CutRange: return CutRange();
            case TextEditOp.CopyRange: CopyRange(); return false;
            case TextEditOp.PasteText: return PasteText();
            case TextEditOp.SelectWhole: SelectWhole(); return false;
            case TextEditOp.CollapseRange: CollapseRange(); return false;
            default:
                Debug.LogLevel0(kNoActionMessage + operation);
                return false;
            }
        }

        void MoveLeft()
        {
            if (hasRange)
            {
                SetBoth(minIndex);
            }
            else
            {
                cursorIndex = cursorIndex > 0 ? cursorIndex - 1 : 0;
                selectIndex = cursorIndex;
            }
            ClearDropIndex();
        }

        void MoveRight()
        {
            ClearDropIndex();
            if (hasRange)
            {
                SetBoth(maxIndex);
            }
            else
            {
                ++cursorIndex;
                CheckKeyboardFocus();
                selectIndex = cursorIndex;
            }
        }

        void SwapIndices()
        {
            int cursor = cursorIndex;
            cursorIndex = selectIndex;
            selectIndex = cursor;
        }

        // --- Key actions ---

        public bool ApplyKeyEvent(Event e)
        {
            BuildKeyTable();
            EventModifiers modifiers = e.modifiers;
            e.modifiers = modifiers & ~EventModifiers.CapsLock;
            TextEditOp operation;
            bool bound = s_KeyTable.TryGetValue(e, out operation);
            if (bound)
                ExecuteOp(operation);
            e.modifiers = modifiers;
            return bound;
        }

        static void BindKey(string key, TextEditOp operation)
        {
            s_KeyTable[Event.ParseKeyEvent(key)] = operation;
        }

        // Platforms 0, 1, 3 and 4 take the command-key bindings; every other
        // platform, this one among them, the control-key ones.
        static bool UsesCommandKeyBindings(int platform)
        {
            return platform == 0 || platform == 1 || platform == 3 || platform == 4;
        }

        static void BuildKeyTable()
        {
            if (s_KeyTable != null)
                return;
            s_KeyTable = new Dictionary<Event, TextEditOp>();

            BindKey("left", TextEditOp.CaretLeft);
            BindKey("right", TextEditOp.CaretRight);
            BindKey("up", TextEditOp.CaretUp);
            BindKey("down", TextEditOp.CaretDown);
            BindKey("#left", TextEditOp.ExtendLeft);
            BindKey("#right", TextEditOp.ExtendRight);
            BindKey("#up", TextEditOp.ExtendUp);
            BindKey("#down", TextEditOp.ExtendDown);
            BindKey("delete", TextEditOp.EraseForward);
            BindKey("backspace", TextEditOp.EraseBackward);
            BindKey("#backspace", TextEditOp.EraseBackward);

            if (UsesCommandKeyBindings(Application.platform))
            {
                BindKey("^left", TextEditOp.CaretRowHome);
                BindKey("^right", TextEditOp.CaretRowEnd);
                BindKey("&left", TextEditOp.CaretPrevWordStart);
                BindKey("&right", TextEditOp.CaretNextWordEnd);
                BindKey("&up", TextEditOp.CaretPrevParagraph);
                BindKey("&down", TextEditOp.CaretNextParagraph);
                BindKey("%left", TextEditOp.CaretRowHome);
                BindKey("%right", TextEditOp.CaretRowEnd);
                BindKey("%up", TextEditOp.CaretTextHome);
                BindKey("%down", TextEditOp.CaretTextEnd);
                BindKey("#home", TextEditOp.ExtendTextHome);
                BindKey("#end", TextEditOp.ExtendTextEnd);
                BindKey("#^left", TextEditOp.GrowRowHome);
                BindKey("#^right", TextEditOp.GrowRowEnd);
                BindKey("#^up", TextEditOp.ExtendPrevParagraph);
                BindKey("#^down", TextEditOp.ExtendNextParagraph);
                BindKey("#&left", TextEditOp.ExtendPrevWordStart);
                BindKey("#&right", TextEditOp.ExtendNextWordEnd);
                BindKey("#&up", TextEditOp.ExtendPrevParagraph);
                BindKey("#&down", TextEditOp.ExtendNextParagraph);
                BindKey("#%left", TextEditOp.GrowRowHome);
                BindKey("#%right", TextEditOp.GrowRowEnd);
                BindKey("#%up", TextEditOp.ExtendTextHome);
                BindKey("#%down", TextEditOp.ExtendTextEnd);
                BindKey("%a", TextEditOp.SelectWhole);
                BindKey("%x", TextEditOp.CutRange);
                BindKey("%c", TextEditOp.CopyRange);
                BindKey("%v", TextEditOp.PasteText);
                BindKey("^d", TextEditOp.EraseForward);
                BindKey("^h", TextEditOp.EraseBackward);
                BindKey("^b", TextEditOp.CaretLeft);
                BindKey("^f", TextEditOp.CaretRight);
                BindKey("^a", TextEditOp.CaretLineHome);
                BindKey("^e", TextEditOp.CaretLineEnd);
                BindKey("&delete", TextEditOp.EraseToNextBoundary);
                BindKey("&backspace", TextEditOp.EraseToPrevBoundary);
                BindKey("%backspace", TextEditOp.EraseToLineHome);
            }
            else
            {
                BindKey("home", TextEditOp.CaretRowHome);
                BindKey("end", TextEditOp.CaretRowEnd);
                BindKey("%left", TextEditOp.CaretPrevWordStart);
                BindKey("%right", TextEditOp.CaretNextWordEnd);
                BindKey("%up", TextEditOp.CaretPrevParagraph);
                BindKey("%down", TextEditOp.CaretNextParagraph);
                BindKey("^left", TextEditOp.CaretPrevBoundary);
                BindKey("^right", TextEditOp.CaretNextBoundary);
                BindKey("^up", TextEditOp.CaretPrevParagraph);
                BindKey("^down", TextEditOp.CaretNextParagraph);
                BindKey("#^left", TextEditOp.ExtendPrevBoundary);
                BindKey("#^right", TextEditOp.ExtendNextBoundary);
                BindKey("#^up", TextEditOp.ExtendPrevParagraph);
                BindKey("#^down", TextEditOp.ExtendNextParagraph);
                BindKey("#home", TextEditOp.ExtendRowHome);
                BindKey("#end", TextEditOp.ExtendRowEnd);
                BindKey("^delete", TextEditOp.EraseToNextBoundary);
                BindKey("^backspace", TextEditOp.EraseToPrevBoundary);
                BindKey("%backspace", TextEditOp.EraseToLineHome);
                BindKey("^a", TextEditOp.SelectWhole);
                BindKey("^x", TextEditOp.CutRange);
                BindKey("^c", TextEditOp.CopyRange);
                BindKey("^v", TextEditOp.PasteText);
                BindKey("#delete", TextEditOp.CutRange);
                BindKey("^insert", TextEditOp.CopyRange);
                BindKey("#insert", TextEditOp.PasteText);
            }
        }
    }
}
