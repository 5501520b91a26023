// Drawing and moving through the listing, one bank's lines at a time.
#include "explorer/listing_view.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "source/tile_image.h"
#include "explorer/model/places.h"

namespace tovik::explorer {
namespace {

// Draws the listing row by row from the ROM's lines and moves a cursor, a selection and a page
// through it. A position is a bank and a line in it, and Step crosses from bank to bank, so the
// number of lines in the whole ROM is not needed. Keys and mouse go through MoveCursor, which
// scrolls just enough to show the cursor; jumps go through GoToLine, which sets the page around
// the target. The scroll bar counts ROM bytes, and PosOf turns its value into a line.
constexpr int kMargin = 4;
// The place column: "BB:AAAA" and a gap, eight characters of four-digit banks too.
constexpr int kPlaceColumns = 11;

// A tab goes to the next multiple of eight: after "ld" the column is 2, so it becomes six spaces,
// while at column 8 it becomes eight.
QString ExpandTabs(std::string_view text)
{
    QString shown;
    int column = 0;
    for (const QChar c : QString::fromUtf8(text.data(), qsizetype(text.size()))) {
        if (c == u'\t') {
            const int next = (column / 8 + 1) * 8;
            shown.append(QString(next - column, u' '));
            column = next;
        } else {
            shown.append(c);
            ++column;
        }
    }
    return shown;
}

} // namespace

ListingView::ListingView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    horizontalScrollBar()->setRange(0, 0);
}

void ListingView::SetRom(AnalysedRom* rom)
{
    rom_ = rom;
    // Pictures are keyed by item offset, which means nothing in another ROM.
    pictures_.clear();
    top_ = cursor_ = {};
    anchor_.reset();
    // Comes before SyncScrollBar asks for the first lines, since setting the rows drops the lines
    // already made.
    if (rom_)
        rom_->SetPictureRows([this](const ImageBlock& image) { return PictureRows(image); });
    SyncScrollBar();
    viewport()->update();
    emit CursorMoved();
}

int ListingView::LineHeight() const
{
    return fontMetrics().height();
}

int ListingView::VisibleLines() const
{
    return std::max(1, viewport()->height() / LineHeight());
}

// The reference points into the ROM's kept banks, so a caller that goes on to other lines takes a
// copy. An index past the end gives the bank's last line.
const ListingLine& ListingView::LineAt(LinePos pos)
{
    const BankLines& lines = rom_->Lines(pos.bank);
    return lines.lines[std::min<size_t>(pos.line, lines.lines.size() - 1)];
}

QString ListingView::Shown(LinePos pos)
{
    const BankLines& lines = rom_->Lines(pos.bank);
    const ListingLine& line = lines.lines[pos.line];
    if (line.kind == ListingLine::Picture)
        return QString();
    QString place = QString::fromStdString(PlaceText(line.offset));
    place = place.leftJustified(kPlaceColumns - 2) + QStringLiteral("  ");
    return place + ExpandTabs(lines.TextOf(line));
}

// Stops at the first or last line of the ROM, so a result equal to `pos` tells the caller that
// there is no further line.
LinePos ListingView::Step(LinePos pos, int64_t count)
{
    if (!rom_)
        return {};
    while (count > 0) {
        const int64_t left = int64_t(rom_->Lines(pos.bank).lines.size()) - 1 - pos.line;
        if (count <= left) {
            pos.line += uint32_t(count);
            break;
        }
        if (pos.bank + 1 >= rom_->Banks()) {
            pos.line += uint32_t(left);
            break;
        }
        count -= left + 1;
        pos = {pos.bank + 1, 0};
    }
    while (count < 0) {
        if (-count <= int64_t(pos.line)) {
            pos.line -= uint32_t(-count);
            break;
        }
        if (pos.bank == 0) {
            pos.line = 0;
            break;
        }
        count += int64_t(pos.line) + 1;
        pos.bank -= 1;
        pos.line = uint32_t(rom_->Lines(pos.bank).lines.size() - 1);
    }
    return pos;
}

LinePos ListingView::LastLine()
{
    if (!rom_)
        return {};
    const uint32_t bank = rom_->Banks() - 1;
    return {bank, uint32_t(rom_->Lines(bank).lines.size() - 1)};
}

LinePos ListingView::PosOf(uint32_t offset)
{
    const uint32_t bank = std::min(offset / kRomBankSize, rom_->Banks() - 1);
    const std::vector<ListingLine>& lines = rom_->Lines(bank).lines;
    // The lines must be in order of offset. With a label and an instruction at 0x150 and the next
    // line at 0x153, asking for 0x151 finds 0x153, steps back to the instruction, goes up to the
    // label and then down again to the first line with bytes.
    auto it = std::upper_bound(lines.begin(), lines.end(), offset,
                               [](uint32_t at, const ListingLine& l) { return at < l.offset; });
    size_t index = it == lines.begin() ? 0 : size_t(it - lines.begin()) - 1;
    const uint32_t found = lines[index].offset;
    while (index > 0 && lines[index - 1].offset == found)
        --index;
    // The line of the bytes, below the label and its comments.
    for (size_t i = index; i < lines.size() && lines[i].offset == found; ++i)
        if (lines[i].bytes)
            return {bank, uint32_t(i)};
    return {bank, uint32_t(index)};
}

void ListingView::GoTo(uint32_t offset)
{
    if (!rom_)
        return;
    GoToLine(PosOf(offset));
}

void ListingView::GoToLine(LinePos pos)
{
    cursor_ = pos;
    anchor_.reset();
    // The place a quarter down the page, with what leads to it above.
    top_ = Step(cursor_, -(VisibleLines() / 4));
    SyncScrollBar();
    viewport()->update();
    emit CursorMoved();
}

uint32_t ListingView::CursorOffset()
{
    return rom_ ? LineAt(cursor_).offset : 0;
}

ListingLine ListingView::CursorLine()
{
    return rom_ ? LineAt(cursor_) : ListingLine{};
}

std::string ListingView::CursorText()
{
    if (!rom_)
        return std::string();
    const BankLines& lines = rom_->Lines(cursor_.bank);
    return std::string(lines.TextOf(lines.lines[cursor_.line]));
}

LinePos ListingView::SelectionStart() const
{
    // The anchor lies after the cursor when the selection was made upwards, so the two ends are
    // put in order.
    return anchor_ ? std::min(*anchor_, cursor_) : cursor_;
}

LinePos ListingView::SelectionEnd() const
{
    return anchor_ ? std::max(*anchor_, cursor_) : cursor_;
}

QString ListingView::TextOf(LinePos from, LinePos to)
{
    QStringList shown;
    for (LinePos pos = from;; pos = Step(pos, 1)) {
        if (LineAt(pos).kind == ListingLine::Text)
            shown << Shown(pos);
        // The second test ends the loop at the last line of the ROM, where Step no longer moves.
        if (pos >= to || Step(pos, 1) == pos)
            break;
    }
    return shown.join(u'\n');
}

std::pair<uint32_t, uint32_t> ListingView::SelectedBytes()
{
    const ListingLine first = LineAt(SelectionStart());
    const ListingLine last = LineAt(SelectionEnd());
    const uint32_t start = first.offset;
    // The end is that of the last line's whole item: one at 0x150 of 3 bytes ends at 0x153. An end
    // not past the start, as with a length of 0, becomes start + 1, so the range holds at least
    // one byte.
    uint32_t end = last.item + last.itemLength;
    if (end <= start)
        end = start + 1;
    return {start, end};
}

void ListingView::SetPictureZoom(int zoom)
{
    zoom_ = std::clamp(zoom, 1, 8);
    if (!rom_)
        return;
    // Read before the rows change: the lines below a picture get new numbers, so the cursor is
    // found again by its offset. The cached pictures stay, as they are held unscaled.
    const uint32_t offset = CursorOffset();
    rom_->SetPictureRows([this](const ImageBlock& image) { return PictureRows(image); });
    GoTo(offset);
}

QImage ListingView::Picture(const ListingLine& line)
{
    if (const auto found = pictures_.find(line.item); found != pictures_.end())
        return found->second;
    QImage picture;
    if (const std::optional<ImageBlock> image = rom_->ImageAt(line.item, line.itemLength)) {
        const std::vector<uint8_t> png = TilesToPng(rom_->Rom().subspan(image->offset, image->length), *image);
        picture = QImage::fromData(png.data(), int(png.size()), "PNG");
    }
    // A picture that could not be made is kept too, as a null image, so it is not tried again at
    // each paint.
    pictures_[line.item] = picture;
    return picture;
}

uint16_t ListingView::PictureRows(const ImageBlock& image)
{
    // The ROM calls this while it makes a bank's lines, so the line for Picture is built here and
    // not asked of the ROM.
    ListingLine line{};
    line.item = image.offset;
    line.itemLength = image.length;
    const QImage picture = Picture(line);
    if (picture.isNull())
        return 0;
    const int height = picture.height() * zoom_;
    // Rounded up, so the last pixels get a row: a height of 40 at zoom 2 with 17-pixel lines gives
    // (80 + 16) / 17 = 5.
    return uint16_t(std::min(2000, (height + LineHeight() - 1) / LineHeight()));
}

void ListingView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    if (!rom_)
        return;
    const int lh = LineHeight();
    const int ascent = fontMetrics().ascent();
    const int placeWidth = fontMetrics().horizontalAdvance(QString(kPlaceColumns, u'0'));
    const LinePos selFrom = SelectionStart();
    const LinePos selTo = SelectionEnd();
    LinePos pos = top_;
    // One row more than fits whole, for the line cut by the bottom edge.
    for (int row = 0, rows = VisibleLines() + 1; row < rows; ++row) {
        const int y = row * lh;
        const QRect rowRect(0, y, viewport()->width(), lh);
        if (pos >= selFrom && pos <= selTo) {
            const bool current = pos == cursor_;
            // lighter(100) leaves the colour unchanged, so the cursor's row stands out from the
            // paler rest of the selection.
            painter.fillRect(rowRect, palette().color(hasFocus() || !current ? QPalette::Highlight : QPalette::Mid)
                                          .lighter(current ? 100 : 160));
        }
        const ListingLine line = LineAt(pos);
        const bool highlighted = pos >= selFrom && pos <= selTo && pos == cursor_;
        if (line.kind == ListingLine::Text) {
            painter.setPen(highlighted ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::PlaceholderText));
            if (line.length > 0)  // a blank line stands for no byte
                painter.drawText(kMargin, y + ascent, QString::fromStdString(PlaceText(line.offset)));
            painter.setPen(highlighted ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text));
            const BankLines& lines = rom_->Lines(pos.bank);
            painter.drawText(kMargin + placeWidth, y + ascent, ExpandTabs(lines.TextOf(lines.lines[pos.line])));
        } else {
            const QImage picture = Picture(line);
            painter.save();
            painter.setClipRect(rowRect);
            // Each row draws the whole picture, shifted up and clipped to that row: row 3 with
            // 17-pixel lines shows it from pixel 51 on. So a picture scrolls line by line like
            // text.
            painter.drawImage(QRect(kMargin + placeWidth + 8 * fontMetrics().horizontalAdvance(u'0'),
                                    y - line.row * lh, picture.width() * zoom_, picture.height() * zoom_),
                              picture);
            painter.restore();
        }
        const LinePos next = Step(pos, 1);
        if (next == pos)
            break;
        pos = next;
    }
}

void ListingView::MoveCursor(LinePos pos, bool extend)
{
    if (extend) {
        // Taken from the cursor before it moves, and just once, so the fixed end stays while the
        // selection grows or shrinks.
        if (!anchor_)
            anchor_ = cursor_;
    } else {
        anchor_.reset();
    }
    cursor_ = pos;
    EnsureVisible();
    viewport()->update();
    emit CursorMoved();
}

// Moves the page as little as it can: a cursor above it becomes the first line, one below it the
// last whole line.
void ListingView::EnsureVisible()
{
    if (cursor_ < top_)
        top_ = cursor_;
    else if (Step(top_, VisibleLines() - 1) < cursor_)
        top_ = Step(cursor_, -(VisibleLines() - 1));
    SyncScrollBar();
}

void ListingView::SyncScrollBar()
{
    // Changing the bar's value calls scrollContentsBy, which would move top_ to the bytes' line of
    // that offset and lose a page that starts at a label or a picture row.
    syncing_ = true;
    QScrollBar* bar = verticalScrollBar();
    if (!rom_) {
        bar->setRange(0, 0);
    } else {
        bar->setRange(0, int(std::min<uint64_t>(rom_->Rom().size() - 1, INT32_MAX)));
        bar->setPageStep(0x400);
        bar->setSingleStep(0x10);
        bar->setValue(int(LineAt(top_).offset));
    }
    syncing_ = false;
}

void ListingView::scrollContentsBy(int, int)
{
    if (syncing_ || !rom_)
        return;
    top_ = PosOf(uint32_t(verticalScrollBar()->value()));
    viewport()->update();
}

void ListingView::keyPressEvent(QKeyEvent* event)
{
    if (!rom_) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const int page = std::max(1, VisibleLines() - 1);
    switch (event->key()) {
    case Qt::Key_Up: MoveCursor(Step(cursor_, -1), extend); break;
    case Qt::Key_Down: MoveCursor(Step(cursor_, 1), extend); break;
    case Qt::Key_PageUp:
        // The page moves along with the cursor, which so keeps its row on the screen.
        top_ = Step(top_, -page);
        MoveCursor(Step(cursor_, -page), extend);
        break;
    case Qt::Key_PageDown:
        top_ = Step(top_, page);
        MoveCursor(Step(cursor_, page), extend);
        break;
    case Qt::Key_Home:
        if (control)
            MoveCursor({}, extend);
        break;
    case Qt::Key_End:
        if (control)
            MoveCursor(LastLine(), extend);
        break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

LinePos ListingView::RowToPos(int y)
{
    // A drag above the view gives a negative y, held to the top line; one below it steps past the
    // page, and MoveCursor then scrolls.
    return Step(top_, std::max(0, y / LineHeight()));
}

void ListingView::mousePressEvent(QMouseEvent* event)
{
    if (!rom_)
        return;
    setFocus();
    MoveCursor(RowToPos(int(event->position().y())), event->modifiers() & Qt::ShiftModifier);
}

void ListingView::mouseMoveEvent(QMouseEvent* event)
{
    if (rom_ && (event->buttons() & Qt::LeftButton))
        MoveCursor(RowToPos(int(event->position().y())), true);
}

void ListingView::wheelEvent(QWheelEvent* event)
{
    if (!rom_)
        return;
    // A usual wheel notch is 120, thus three lines, upwards when positive. The cursor stays where
    // it is, even out of view.
    top_ = Step(top_, -event->angleDelta().y() / 40);
    SyncScrollBar();
    viewport()->update();
}

void ListingView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    viewport()->update();
}

} // namespace tovik::explorer
