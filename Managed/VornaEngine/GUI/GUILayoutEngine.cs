// The automatic layout's tree: one item per control that asked for space,
// one group per begun group, scroll regions and word-wrapped texts. The
// layout event records the tree; measuring gives every node its smallest and
// largest size and stretch, placing gives it a rectangle; the later events
// of the frame take the rectangles back in recording order.
//
// Index: constraints; the plain item; groups (measuring, placing); scroll
// regions; wrapped text.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Text;

namespace VornaEngine
{
    // --- Constraints ---

    // One size rule a script puts on a laid-out control.
    public sealed class GUILayoutConstraint
    {
        internal enum Kind
        {
            fixedWidth = 0,
            fixedHeight = 1,
            minWidth = 2,
            maxWidth = 3,
            minHeight = 4,
            maxHeight = 5,
            stretchWidth = 6,
            stretchHeight = 7,
            // 8 to 12 are accepted and mean nothing to the layout.
            alignStart = 8,
            alignMiddle = 9,
            alignEnd = 10,
            alignJustify = 11,
            equalSize = 12,
            spacing = 13,
        }

        // A boxed float for the sizes, a boxed int for stretch and spacing;
        // the wrong box is an invalid cast when the rule is applied.
        internal object value;
        internal Kind kind;

        internal GUILayoutConstraint(Kind kind, object value)
        {
            this.kind = kind;
            this.value = value;
        }
    }

    // --- The plain item ---

    internal class GUILayoutItem
    {
        internal static readonly Rect dummyRect = new Rect(0f, 0f, 1f, 1f);
        // Only the text dump reads it.
        internal static int indentation;

        internal float minWidth, maxWidth, minHeight, maxHeight;
        internal Rect rect;
        // Weights of the space beyond the largest sizes; 0 = fixed.
        internal int stretchWidth, stretchHeight;
        // Never null: the empty style stands in.
        GUIStyle m_Style;
        // The margin as the style had it when it was applied (a group's own
        // margin once measured), so that measuring and placing read no
        // native records.
        internal int marginLeft, marginRight, marginTop, marginBottom;
        // Of this class itself, not a subclass: measuring does nothing and
        // placing only stores the rectangle, so the groups do both in place
        // of the virtual calls.
        internal readonly bool isPlain;

        // The rectangle starts as (0, 0, 0, 0), the field's own value.
        internal GUILayoutItem(float minWidth, float maxWidth, float minHeight, float maxHeight, GUIStyle style)
        {
            isPlain = ReferenceEquals(GetType(), typeof(GUILayoutItem));
            this.minWidth = minWidth;
            this.maxWidth = maxWidth;
            this.minHeight = minHeight;
            this.maxHeight = maxHeight;
            this.style = style ?? GUIStyle.emptyStyle;
        }

        // A request's item: its size is the content's as the style measured
        // it, read in the same call as the style's sizes and margin.
        internal GUILayoutItem(GUIStyle style, ref Internal_LayoutMetrics metrics, GUILayoutConstraint[] constraints)
        {
            isPlain = ReferenceEquals(GetType(), typeof(GUILayoutItem));
            minWidth = maxWidth = metrics.width;
            minHeight = maxHeight = metrics.height;
            stretchWidth = metrics.fixedWidth == 0f && metrics.stretchWidth != 0 ? 1 : 0;
            stretchHeight = metrics.fixedHeight == 0f && metrics.stretchHeight != 0 ? 1 : 0;
            m_Style = style;
            marginLeft = metrics.marginLeft;
            marginRight = metrics.marginRight;
            marginTop = metrics.marginTop;
            marginBottom = metrics.marginBottom;
            if (constraints != null)
                ApplyConstraints(constraints);
        }

        internal GUILayoutItem(float minWidth, float maxWidth, float minHeight, float maxHeight, GUIStyle style,
                               GUILayoutConstraint[] constraints)
        {
            isPlain = ReferenceEquals(GetType(), typeof(GUILayoutItem));
            this.minWidth = minWidth;
            this.maxWidth = maxWidth;
            this.minHeight = minHeight;
            this.maxHeight = maxHeight;
            this.style = style;
            ApplyConstraints(constraints);
        }

        internal GUIStyle style
        {
            get { return m_Style; }
            set
            {
                m_Style = value;
                ApplyStyle(value);
            }
        }

        internal virtual RectOffset margin
        {
            get { return m_Style.margin; }
        }

        internal int MarginLead(bool horizontal) { return horizontal ? marginLeft : marginTop; }
        internal int MarginTrail(bool horizontal) { return horizontal ? marginRight : marginBottom; }

        internal virtual void ApplyConstraints(GUILayoutConstraint[] constraints)
        {
            if (constraints == null)
                return;
            foreach (GUILayoutConstraint c in constraints)
            {
                switch (c.kind)
                {
                case GUILayoutConstraint.Kind.fixedWidth:
                    minWidth = maxWidth = (float)c.value;
                    stretchWidth = 0;
                    break;
                case GUILayoutConstraint.Kind.fixedHeight:
                    minHeight = maxHeight = (float)c.value;
                    stretchHeight = 0;
                    break;
                case GUILayoutConstraint.Kind.minWidth:
                    minWidth = (float)c.value;
                    if (maxWidth < minWidth)
                        maxWidth = minWidth;
                    break;
                case GUILayoutConstraint.Kind.maxWidth:
                    maxWidth = (float)c.value;
                    if (maxWidth < minWidth)
                        minWidth = maxWidth;
                    stretchWidth = 0;
                    break;
                case GUILayoutConstraint.Kind.minHeight:
                    minHeight = (float)c.value;
                    if (maxHeight < minHeight)
                        maxHeight = minHeight;
                    break;
                case GUILayoutConstraint.Kind.maxHeight:
                    maxHeight = (float)c.value;
                    if (maxHeight < minHeight)
                        minHeight = maxHeight;
                    stretchHeight = 0;
                    break;
                case GUILayoutConstraint.Kind.stretchWidth:
                    stretchWidth = (int)c.value;
                    break;
                case GUILayoutConstraint.Kind.stretchHeight:
                    stretchHeight = (int)c.value;
                    break;
                }
            }
            // A maximum of 0 means "none yet": only a real one is raised.
            if (maxWidth != 0f && maxWidth < minWidth)
                maxWidth = minWidth;
            if (maxHeight != 0f && maxHeight < minHeight)
                maxHeight = minHeight;
        }

        // A fixed size never stretches, whatever the style says.
        internal virtual void ApplyStyle(GUIStyle style)
        {
            Internal_LayoutMetrics metrics;
            style.Internal_GetLayoutMetrics(out metrics);
            TakeStyle(style, ref metrics);
        }

        void TakeStyle(GUIStyle style, ref Internal_LayoutMetrics metrics)
        {
            stretchWidth = metrics.fixedWidth == 0f && metrics.stretchWidth != 0 ? 1 : 0;
            stretchHeight = metrics.fixedHeight == 0f && metrics.stretchHeight != 0 ? 1 : 0;
            m_Style = style;
            marginLeft = metrics.marginLeft;
            marginRight = metrics.marginRight;
            marginTop = metrics.marginTop;
            marginBottom = metrics.marginBottom;
        }

        // A plain item's sizes were fixed when it was recorded.
        internal virtual void MeasureWidth() {}
        internal virtual void MeasureHeight() {}

        internal virtual void PlaceHorizontal(float x, float width)
        {
            rect.x = x;
            rect.width = width;
        }

        internal virtual void PlaceVertical(float y, float height)
        {
            rect.y = y;
            rect.height = height;
        }

        // --- The text dump ---

        static string Number(float value)
        {
            return value.ToString(CultureInfo.InvariantCulture);
        }

        // "<indent><style> (left..right, top..bottom) w min-max[+] h min-max[+]",
        // a "+" marking a stretching axis.
        internal string Line()
        {
            StringBuilder line = new StringBuilder();
            line.Append(' ', indentation);
            line.Append(m_Style != null ? m_Style.name : "<no style>");
            if (line.Length == indentation)
                line.Append("<unnamed>");
            line.Append(" (").Append(Number(rect.xMin)).Append("..").Append(Number(rect.xMax));
            line.Append(", ").Append(Number(rect.yMin)).Append("..").Append(Number(rect.yMax)).Append(')');
            line.Append(" w ").Append(Number(minWidth)).Append('-').Append(Number(maxWidth));
            if (stretchWidth != 0)
                line.Append('+');
            line.Append(" h ").Append(Number(minHeight)).Append('-').Append(Number(maxHeight));
            if (stretchHeight != 0)
                line.Append('+');
            return line.ToString();
        }

        public override string ToString()
        {
            return Line();
        }
    }

    // --- Groups ---

    internal class GUILayoutItemGroup : GUILayoutItem
    {
        // Room for a typical group from the start: growing copies the list.
        internal readonly List<GUILayoutItem> items = new List<GUILayoutItem>(8);
        // The group's own margin (kept in marginLeft and its siblings): its
        // style's, or, with the empty style, the smallest outer margins of its
        // children, passed on to the parent. Made when first asked for.
        RectOffset m_Margin;
        internal bool isVertical = true;
        // Children start at 0 rather than at the group's position: areas,
        // scroll regions and window bodies sit in a clip that already moves.
        internal bool zeroOrigin;
        internal float spacing;
        internal bool isWindow;
        internal int windowID = -1;
        // The next item a replay event takes back.
        internal int cursor;
        internal int stretchSumX = 100, stretchSumY = 100;
        // A size rule across the other axis turns the children's outer margins
        // into inner padding (see the padding step of the measuring).
        internal bool heightConstrained, widthConstrained;
        internal float contentMinWidth = 100f, contentMaxWidth = 100f;
        internal float contentMinHeight = 100f, contentMaxHeight = 100f;

        internal GUILayoutItemGroup() : base(0f, 0f, 0f, 0f, GUIStyle.emptyStyle) {}

        // A copy of the group's own margin as it stands.
        internal override RectOffset margin
        {
            get
            {
                if (m_Margin == null)
                    m_Margin = new RectOffset();
                m_Margin.left = marginLeft;
                m_Margin.right = marginRight;
                m_Margin.top = marginTop;
                m_Margin.bottom = marginBottom;
                return m_Margin;
            }
        }

        internal void AddItem(GUILayoutItem item)
        {
            items.Add(item);
        }

        internal void RewindCursor()
        {
            cursor = 0;
        }

        internal GUILayoutItem NextItem()
        {
            if (cursor < items.Count)
                return items[cursor++];
            throw new ArgumentException("Getting control " + cursor + "'s position in a group with only " +
                                        items.Count + " controls when doing " + Event.current.rawType +
                                        "; the controls of a GUI pass must be the same in every event");
        }

        internal override void ApplyConstraints(GUILayoutConstraint[] constraints)
        {
            base.ApplyConstraints(constraints);
            if (constraints == null)
                return;
            foreach (GUILayoutConstraint c in constraints)
            {
                switch (c.kind)
                {
                case GUILayoutConstraint.Kind.fixedWidth:
                case GUILayoutConstraint.Kind.minWidth:
                case GUILayoutConstraint.Kind.maxWidth:
                    widthConstrained = true;
                    break;
                case GUILayoutConstraint.Kind.fixedHeight:
                case GUILayoutConstraint.Kind.minHeight:
                case GUILayoutConstraint.Kind.maxHeight:
                    heightConstrained = true;
                    break;
                case GUILayoutConstraint.Kind.spacing:
                    spacing = (float)(int)c.value;
                    break;
                }
            }
        }

        static bool IsSpacer(GUILayoutItem item, GUIStyle spacer)
        {
            return ReferenceEquals(item.style, spacer);
        }

        // --- Measuring ---

        // The content sizes on the main axis: sizes, spacing and the collapsed
        // margins between neighbours (the larger of the two facing margins).
        // Spacers add their sizes and take no part in the margins.
        void SumMainAxis(bool horizontal, GUIStyle spacer, out float contentMin, out float contentMax, out int stretchSum,
                         out int lead, out int trail)
        {
            // Locals rather than the out fields inside the loop; the items are
            // walked by index (the list's enumerator costs more per item).
            List<GUILayoutItem> list = items;
            int count = list.Count;
            float least = 0f, greatest = 0f, gaps = spacing;
            int stretch = 0;
            bool first = true;
            int previousTrail = 0;
            for (int i = 0; i < count; ++i)
            {
                GUILayoutItem item = list[i];
                float itemMin, itemMax;
                if (horizontal)
                {
                    if (!item.isPlain)
                        item.MeasureWidth();
                    itemMin = item.minWidth;
                    itemMax = item.maxWidth;
                    stretch += item.stretchWidth;
                }
                else
                {
                    if (!item.isPlain)
                        item.MeasureHeight();
                    itemMin = item.minHeight;
                    itemMax = item.maxHeight;
                    stretch += item.stretchHeight;
                }
                if (ReferenceEquals(item.style, spacer))
                {
                    least += itemMin;
                    greatest += itemMax;
                }
                else
                {
                    int gap = 0;
                    if (!first)
                    {
                        int itemLead = horizontal ? item.marginLeft : item.marginTop;
                        gap = previousTrail > itemLead ? previousTrail : itemLead;
                    }
                    least += itemMin + gaps + gap;
                    greatest += itemMax + gaps + gap;
                    previousTrail = horizontal ? item.marginRight : item.marginBottom;
                    first = false;
                }
            }
            contentMin = least - gaps;
            contentMax = greatest - gaps;
            stretchSum = stretch;
            GUILayoutItem head = list[0];
            lead = horizontal ? head.marginLeft : head.marginTop;
            trail = previousTrail;
        }

        // The content sizes on the cross axis: the largest child, and the
        // smallest outer margins of the non-spacers on either side. Widths
        // count the children's margins; heights do not.
        void SumCrossAxis(bool horizontal, GUIStyle spacer, out float contentMin, out float contentMax, out int stretchSum,
                          out int lead, out int trail)
        {
            List<GUILayoutItem> list = items;
            int count = list.Count;
            float least = 0f, greatest = 0f;
            int stretch = 0, smallestLead = 0, smallestTrail = 0;
            bool first = true;
            for (int i = 0; i < count; ++i)
            {
                GUILayoutItem item = list[i];
                if (horizontal)
                {
                    if (!item.isPlain)
                        item.MeasureWidth();
                    stretch += item.stretchWidth;
                }
                else
                {
                    if (!item.isPlain)
                        item.MeasureHeight();
                    stretch += item.stretchHeight;
                }
                if (ReferenceEquals(item.style, spacer))
                    continue;
                int itemLead = horizontal ? item.marginLeft : item.marginTop;
                int itemTrail = horizontal ? item.marginRight : item.marginBottom;
                if (first)
                {
                    smallestLead = itemLead;
                    smallestTrail = itemTrail;
                    first = false;
                }
                else
                {
                    smallestLead = smallestLead < itemLead ? smallestLead : itemLead;
                    smallestTrail = smallestTrail < itemTrail ? smallestTrail : itemTrail;
                }
                float itemMin, itemMax;
                if (horizontal)
                {
                    itemMin = item.minWidth + itemLead + itemTrail;
                    itemMax = item.maxWidth + itemLead + itemTrail;
                }
                else
                {
                    itemMin = item.minHeight;
                    itemMax = item.maxHeight;
                }
                // As Mathf.Max: a NaN size wins.
                least = least > itemMin ? least : itemMin;
                greatest = greatest > itemMax ? greatest : itemMax;
            }
            if (horizontal)
            {
                least -= smallestLead + smallestTrail;
                greatest -= smallestLead + smallestTrail;
            }
            contentMin = least;
            contentMax = greatest;
            stretchSum = stretch;
            lead = smallestLead;
            trail = smallestTrail;
        }

        internal override void MeasureWidth()
        {
            if (items.Count == 0)
            {
                minWidth = maxWidth = style.padding.horizontal;
                return;
            }
            GUIStyle spacer = GUILayoutUtility.spacerStyle;
            int left, right;
            if (isVertical)
                SumCrossAxis(true, spacer, out contentMinWidth, out contentMaxWidth, out stretchSumX, out left, out right);
            else
                SumMainAxis(true, spacer, out contentMinWidth, out contentMaxWidth, out stretchSumX, out left, out right);

            GUIStyle own = style;
            float leftPad = 0f, rightPad = 0f;
            if (!ReferenceEquals(own, GUIStyle.emptyStyle) || heightConstrained)
            {
                RectOffset padding = own.padding;
                leftPad = Mathf.Max(padding.left, left);
                rightPad = Mathf.Max(padding.right, right);
            }
            else
            {
                marginLeft = left;
                marginRight = right;
            }
            // The style's stretch and fixed size in one read.
            Internal_LayoutMetrics metrics;
            own.Internal_GetLayoutMetrics(out metrics);
            minWidth = Mathf.Max(minWidth, contentMinWidth + leftPad + rightPad);
            if (maxWidth == 0f)
            {
                stretchWidth += stretchSumX + metrics.stretchWidth;
                maxWidth = contentMaxWidth + leftPad + rightPad;
            }
            else
                stretchWidth = 0;
            maxWidth = Mathf.Max(maxWidth, minWidth);
            float fixedWidth = metrics.fixedWidth;
            if (fixedWidth != 0f)
            {
                minWidth = maxWidth = fixedWidth;
                stretchWidth = 0;
            }
        }

        internal override void MeasureHeight()
        {
            if (items.Count == 0)
            {
                minHeight = maxHeight = style.padding.vertical;
                return;
            }
            GUIStyle spacer = GUILayoutUtility.spacerStyle;
            int top, bottom;
            if (isVertical)
                SumMainAxis(false, spacer, out contentMinHeight, out contentMaxHeight, out stretchSumY, out top, out bottom);
            else
                SumCrossAxis(false, spacer, out contentMinHeight, out contentMaxHeight, out stretchSumY, out top, out bottom);

            GUIStyle own = style;
            float topPad = 0f, bottomPad = 0f;
            if (!ReferenceEquals(own, GUIStyle.emptyStyle) || widthConstrained)
            {
                RectOffset padding = own.padding;
                topPad = Mathf.Max(padding.top, top);
                bottomPad = Mathf.Max(padding.bottom, bottom);
            }
            else
            {
                marginTop = top;
                marginBottom = bottom;
            }
            Internal_LayoutMetrics metrics;
            own.Internal_GetLayoutMetrics(out metrics);
            minHeight = Mathf.Max(minHeight, contentMinHeight + topPad + bottomPad);
            if (maxHeight == 0f)
            {
                stretchHeight += stretchSumY + metrics.stretchHeight;
                maxHeight = contentMaxHeight + topPad + bottomPad;
            }
            else
                stretchHeight = 0;
            maxHeight = Mathf.Max(maxHeight, minHeight);
            float fixedHeight = metrics.fixedHeight;
            if (fixedHeight != 0f)
            {
                minHeight = maxHeight = fixedHeight;
                stretchHeight = 0;
            }
        }

        // --- Placing ---

        // Every child gets the group's span less its own margins (or the
        // style's padding, whichever is larger), within its sizes unless it
        // stretches.
        void PlaceCrossAxis(bool horizontal, float start, float span)
        {
            GUIStyle own = style;
            bool empty = ReferenceEquals(own, GUIStyle.emptyStyle);
            int padLead = 0, padTrail = 0;
            if (!empty)
            {
                RectOffset padding = own.padding;
                padLead = horizontal ? padding.left : padding.top;
                padTrail = horizontal ? padding.right : padding.bottom;
            }
            else
            {
                start -= MarginLead(horizontal);
                span += MarginLead(horizontal) + MarginTrail(horizontal);
            }
            List<GUILayoutItem> list = items;
            int count = list.Count;
            for (int i = 0; i < count; ++i)
            {
                GUILayoutItem item = list[i];
                int itemLead = horizontal ? item.marginLeft : item.marginTop;
                int itemTrail = horizontal ? item.marginRight : item.marginBottom;
                float position, size;
                if (empty)
                {
                    position = start + itemLead;
                    size = span - itemLead - itemTrail;
                }
                else
                {
                    int lead = itemLead > padLead ? itemLead : padLead;
                    position = start + lead;
                    size = span - (itemTrail > padTrail ? itemTrail : padTrail) - lead;
                }
                // Within the item's sizes unless it stretches, as Mathf.Clamp
                // (the smallest size tested first).
                if (horizontal)
                {
                    if (item.stretchWidth == 0)
                    {
                        if (size < item.minWidth)
                            size = item.minWidth;
                        else if (size > item.maxWidth)
                            size = item.maxWidth;
                    }
                    if (item.isPlain)
                    {
                        item.rect.x = position;
                        item.rect.width = size;
                    }
                    else
                        item.PlaceHorizontal(position, size);
                }
                else
                {
                    if (item.stretchHeight == 0)
                    {
                        if (size < item.minHeight)
                            size = item.minHeight;
                        else if (size > item.maxHeight)
                            size = item.maxHeight;
                    }
                    if (item.isPlain)
                    {
                        item.rect.y = position;
                        item.rect.height = size;
                    }
                    else
                        item.PlaceVertical(position, size);
                }
            }
        }

        // Sizes between each child's smallest and largest by one common
        // fraction, the space beyond the largest shared by stretch weight.
        // Positions are rounded one by one while the running position keeps
        // the exact sizes, so rounding errors do not add up.
        void PlaceMainAxis(bool horizontal, float position, float span)
        {
            GUIStyle own = style;
            List<GUILayoutItem> list = items;
            int count = list.Count;
            if (!ReferenceEquals(own, GUIStyle.emptyStyle))
            {
                RectOffset padding = own.padding;
                int leadPad = horizontal ? padding.left : padding.top;
                int trailPad = horizontal ? padding.right : padding.bottom;
                if (count != 0)
                {
                    leadPad = Mathf.Max(leadPad, list[0].MarginLead(horizontal));
                    trailPad = Mathf.Max(trailPad, list[count - 1].MarginTrail(horizontal));
                }
                position += leadPad;
                span -= leadPad + trailPad;
            }
            float contentMin = horizontal ? contentMinWidth : contentMinHeight;
            float contentMax = horizontal ? contentMaxWidth : contentMaxHeight;
            int stretchSum = horizontal ? stretchSumX : stretchSumY;
            float gaps = spacing;
            float available = span - gaps * (count - 1);
            float t = 0f;
            if (contentMin != contentMax)
                t = Mathf.Clamp01((available - contentMin) / (contentMax - contentMin));
            float extra = 0f;
            if (available > contentMax && stretchSum > 0)
                extra = (available - contentMax) / stretchSum;

            GUIStyle spacer = GUILayoutUtility.spacerStyle;
            bool first = true;
            int previousTrail = 0;
            for (int i = 0; i < count; ++i)
            {
                GUILayoutItem item = list[i];
                // t is already within [0, 1], so Mathf.Lerp's own clamp is a
                // no-op here.
                float size = horizontal ? item.minWidth + (item.maxWidth - item.minWidth) * t + extra * item.stretchWidth
                                        : item.minHeight + (item.maxHeight - item.minHeight) * t +
                                              extra * item.stretchHeight;
                if (!ReferenceEquals(item.style, spacer))
                {
                    int gap = 0;
                    if (!first)
                    {
                        int itemLead = horizontal ? item.marginLeft : item.marginTop;
                        gap = previousTrail > itemLead ? previousTrail : itemLead;
                    }
                    position += gap;
                    previousTrail = horizontal ? item.marginRight : item.marginBottom;
                    first = false;
                }
                float placedAt = (float)Math.Round(position), placedSize = (float)Math.Round(size);
                if (item.isPlain)
                {
                    if (horizontal)
                    {
                        item.rect.x = placedAt;
                        item.rect.width = placedSize;
                    }
                    else
                    {
                        item.rect.y = placedAt;
                        item.rect.height = placedSize;
                    }
                }
                else if (horizontal)
                    item.PlaceHorizontal(placedAt, placedSize);
                else
                    item.PlaceVertical(placedAt, placedSize);
                position += size + gaps;
            }
        }

        internal override void PlaceHorizontal(float x, float width)
        {
            base.PlaceHorizontal(x, width);
            if (items.Count == 0)
                return;
            if (zeroOrigin)
                x = 0f;
            if (isVertical)
                PlaceCrossAxis(true, x, width);
            else
                PlaceMainAxis(true, x, width);
        }

        internal override void PlaceVertical(float y, float height)
        {
            base.PlaceVertical(y, height);
            if (items.Count == 0)
                return;
            if (zeroOrigin)
                y = 0f;
            if (isVertical)
                PlaceMainAxis(false, y, height);
            else
                PlaceCrossAxis(false, y, height);
        }

        public override string ToString()
        {
            StringBuilder text = new StringBuilder();
            text.Append(Line()).Append(" {\n");
            indentation += 4;
            foreach (GUILayoutItem item in items)
                text.Append(item.ToString()).Append('\n');
            indentation -= 4;
            text.Append(' ', indentation).Append('}');
            return text.ToString();
        }
    }

    // --- Scroll regions ---

    // A group whose content may be larger than the space it gets: it asks
    // for little (32 pixels at most unless told otherwise) and gives its
    // content the size it measured, with bars to scroll through it.
    internal sealed class GUILayoutScrollRegion : GUILayoutItemGroup
    {
        internal GUIStyle hScrollbarStyle, vScrollbarStyle;
        // The content's sizes as the group measuring found them.
        internal float measuredMinWidth, measuredMaxWidth, measuredMinHeight, measuredMaxHeight;
        // The size given to the content.
        internal float clientWidth, clientHeight;
        internal bool allowHScroll = true, allowVScroll = true;
        internal bool needsHScrollbar, needsVScrollbar;

        const float kScrolledMinimum = 32f;

        internal override void MeasureWidth()
        {
            float keptMin = minWidth, keptMax = maxWidth;
            if (allowHScroll)
                minWidth = maxWidth = 0f;
            base.MeasureWidth();
            measuredMinWidth = minWidth;
            measuredMaxWidth = maxWidth;
            if (!allowHScroll)
                return;
            minWidth = Mathf.Min(minWidth, kScrolledMinimum);
            if (keptMin != 0f)
                minWidth = keptMin;
            if (keptMax != 0f)
            {
                maxWidth = keptMax;
                stretchWidth = 0;
            }
        }

        internal override void PlaceHorizontal(float x, float width)
        {
            float client = width;
            if (needsVScrollbar)
                client -= vScrollbarStyle.fixedWidth + vScrollbarStyle.margin.left;
            if (allowHScroll && client < measuredMinWidth)
            {
                needsHScrollbar = true;
                minWidth = measuredMinWidth;
                maxWidth = measuredMaxWidth;
                base.PlaceHorizontal(x, measuredMinWidth);
                rect.width = width;
                clientWidth = measuredMinWidth;
            }
            else
            {
                needsHScrollbar = false;
                if (allowHScroll)
                {
                    minWidth = measuredMinWidth;
                    maxWidth = measuredMaxWidth;
                }
                base.PlaceHorizontal(x, client);
                rect.width = width;
                clientWidth = client;
            }
        }

        internal override void MeasureHeight()
        {
            float keptMin = minHeight, keptMax = maxHeight;
            if (allowVScroll)
                minHeight = maxHeight = 0f;
            base.MeasureHeight();
            measuredMinHeight = minHeight;
            measuredMaxHeight = maxHeight;
            // The horizontal bar sits below the content.
            if (needsHScrollbar)
            {
                float bar = hScrollbarStyle.fixedHeight + hScrollbarStyle.margin.top;
                minHeight += bar;
                maxHeight += bar;
            }
            if (!allowVScroll)
                return;
            minHeight = Mathf.Min(minHeight, kScrolledMinimum);
            if (keptMin != 0f)
                minHeight = keptMin;
            if (keptMax != 0f)
            {
                maxHeight = keptMax;
                stretchHeight = 0;
            }
        }

        internal override void PlaceVertical(float y, float height)
        {
            float available = height;
            if (needsHScrollbar)
                available -= hScrollbarStyle.fixedHeight + hScrollbarStyle.margin.top;
            if (allowVScroll && available < measuredMinHeight)
            {
                // A vertical bar will show: the content gets narrower, which
                // can make wrapped text taller.
                if (!needsHScrollbar && !needsVScrollbar)
                {
                    clientWidth = rect.width - vScrollbarStyle.fixedWidth - vScrollbarStyle.margin.left;
                    if (clientWidth < measuredMinWidth)
                        clientWidth = measuredMinWidth;
                    float outerWidth = rect.width;
                    PlaceHorizontal(rect.x, clientWidth);
                    MeasureHeight();
                    rect.width = outerWidth;
                }
                float keptMin = minHeight, keptMax = maxHeight;
                minHeight = measuredMinHeight;
                maxHeight = measuredMaxHeight;
                base.PlaceVertical(y, measuredMinHeight);
                minHeight = keptMin;
                maxHeight = keptMax;
                rect.height = height;
                clientHeight = measuredMinHeight;
            }
            else
            {
                if (allowVScroll)
                {
                    minHeight = measuredMinHeight;
                    maxHeight = measuredMaxHeight;
                }
                base.PlaceVertical(y, available);
                rect.height = height;
                clientHeight = available;
            }
        }
    }

    // --- Wrapped text ---

    // A text whose height depends on the width it gets: the width is measured
    // from the text, the height once the width is placed.
    internal sealed class GUILayoutWrappedTextItem : GUILayoutItem
    {
        internal readonly GUIContent content;
        // Heights a constraint fixed (0: from the text).
        internal float forcedMinHeight, forcedMaxHeight;

        internal GUILayoutWrappedTextItem(GUIStyle style, GUIContent content, GUILayoutConstraint[] constraints)
            : base(0f, 0f, 0f, 0f, style)
        {
            this.content = new GUIContent(content);
            ApplyConstraints(constraints);
            forcedMinHeight = minHeight;
            forcedMaxHeight = maxHeight;
        }

        internal override void MeasureWidth()
        {
            if (minWidth != 0f && maxWidth != 0f)
                return;
            float least, greatest;
            style.CalcMinMaxWidth(content, out least, out greatest);
            if (minWidth == 0f)
                minWidth = least;
            if (maxWidth == 0f)
                maxWidth = greatest;
        }

        internal override void MeasureHeight()
        {
            if (forcedMinHeight != 0f && forcedMaxHeight != 0f)
                return;
            float height = style.CalcHeight(content, rect.width);
            minHeight = forcedMinHeight != 0f ? forcedMinHeight : height;
            maxHeight = forcedMaxHeight != 0f ? forcedMaxHeight : height;
        }
    }
}
