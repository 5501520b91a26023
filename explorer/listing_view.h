// The analysed listing, drawn from the lines of the banks in view: it asks
// the ROM for lines and owns none, so any ROM scrolls at once.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "explorer/model/analysed_rom.h"

namespace tovik::explorer {

// A line of the listing: its bank and its index among the bank's lines.
struct LinePos {
    uint32_t bank = 0;
    uint32_t line = 0;
    auto operator<=>(const LinePos&) const = default;
};

class ListingView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit ListingView(QWidget* parent = nullptr);

    // The ROM to show (null: nothing); the view starts at its first line.
    void SetRom(AnalysedRom* rom);
    AnalysedRom* Rom() const { return rom_; }

    // Puts the cursor on the line of `offset` (the first line of the item
    // that holds it) and brings it into view.
    void GoTo(uint32_t offset);
    void GoToLine(LinePos pos);
    LinePos Cursor() const { return cursor_; }
    // The ROM offset of the cursor's line, and of its item.
    uint32_t CursorOffset();
    ListingLine CursorLine();
    std::string CursorText();
    uint32_t CursorBank() const { return cursor_.bank; }

    // The selected lines, the cursor's alone when none is selected.
    LinePos SelectionStart() const;
    LinePos SelectionEnd() const;
    // The lines from `from` to `to`, as shown, one per line.
    QString TextOf(LinePos from, LinePos to);
    // The bytes the selected lines stand for: [start, end).
    std::pair<uint32_t, uint32_t> SelectedBytes();

    // The line `count` lines after (before, if negative) `pos`, within the ROM.
    LinePos Step(LinePos pos, int64_t count);
    LinePos LastLine();
    // The text of a line as shown: "BB:AAAA  " and the line, tabs expanded.
    QString Shown(LinePos pos);

    // Pictures drawn `zoom` pixels a pixel.
    void SetPictureZoom(int zoom);
    int PictureZoom() const { return zoom_; }
    // Rows of the listing the picture of `image` takes.
    uint16_t PictureRows(const ImageBlock& image);
    int LineHeight() const;
    int VisibleLines() const;
    LinePos Top() const { return top_; }

signals:
    void CursorMoved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    const ListingLine& LineAt(LinePos pos);
    LinePos PosOf(uint32_t offset);
    void MoveCursor(LinePos pos, bool extend);
    void EnsureVisible();
    void SyncScrollBar();
    QImage Picture(const ListingLine& line);
    LinePos RowToPos(int y);

    AnalysedRom* rom_ = nullptr;
    LinePos top_;
    LinePos cursor_;
    std::optional<LinePos> anchor_;  // the other end of a selection
    int zoom_ = 2;
    std::unordered_map<uint32_t, QImage> pictures_;  // by item offset
    bool syncing_ = false;
};

} // namespace tovik::explorer
