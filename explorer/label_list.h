// The labels' list: every label of the ROM and the RAM names, filtered by
// what is typed, made into text only for the rows shown.
#pragma once

#include <QAbstractListModel>

#include <vector>

#include "explorer/model/analysed_rom.h"

namespace tovik::explorer {

class LabelListModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void SetRom(const AnalysedRom* rom);
    // Keeps the labels whose name holds `text`, in any case.
    void SetFilter(const QString& text);
    const QString& Filter() const { return filter_; }
    LabelEntry EntryAt(int row) const { return rom_->Labels()[shown_[size_t(row)]]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void Refill();

    const AnalysedRom* rom_ = nullptr;
    QString filter_;
    std::vector<uint32_t> shown_;  // indices into the ROM's labels
};

} // namespace tovik::explorer
