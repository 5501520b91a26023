// Filtering the labels.
#include "explorer/label_list.h"

#include <algorithm>
#include <cctype>

#include "explorer/model/places.h"

namespace tovik::explorer {
namespace {

// Feeds a list view with the labels whose names hold the typed filter. A change of ROM or filter
// goes through Refill, which gathers the indices of the matching labels into shown_; rowCount and
// data read through those indices, so a row's text is made when the view asks for it. The ROM is
// held by plain pointer and must stay alive while set, and after a rename the list has to be
// filled again, since shown_ indexes the old labels.
const char* SortText(LabelSort sort)
{
    switch (sort) {
    case LabelSort::Routine: return "routine";
    case LabelSort::Code: return "codice";
    case LabelSort::Data: return "dati";
    case LabelSort::Picture: return "immagine";
    case LabelSort::Ram: return "RAM";
    }
    return "";
}

} // namespace

void LabelListModel::SetRom(const AnalysedRom* rom)
{
    rom_ = rom;
    Refill();
}

void LabelListModel::SetFilter(const QString& text)
{
    filter_ = text;
    Refill();
}

void LabelListModel::Refill()
{
    beginResetModel();
    shown_.clear();
    if (rom_) {
        std::string wanted = filter_.trimmed().toStdString();
        // Both sides are lowered, so "main" finds "DrawMain"; tolower needs its argument as an
        // unsigned char.
        std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        const std::vector<LabelEntry>& labels = rom_->Labels();
        shown_.reserve(wanted.empty() ? labels.size() : 0);
        std::string name;
        for (uint32_t i = 0; i < labels.size(); ++i) {
            // With no filter the names are not made at all, which keeps a full list cheap.
            if (!wanted.empty()) {
                name = rom_->LabelName(labels[i]);
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
                if (name.find(wanted) == std::string::npos)
                    continue;
            }
            shown_.push_back(i);
        }
    }
    endResetModel();
}

int LabelListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(shown_.size());
}

QVariant LabelListModel::data(const QModelIndex& index, int role) const
{
    if (!rom_ || !index.isValid() || size_t(index.row()) >= shown_.size())
        return {};
    const LabelEntry entry = EntryAt(index.row());
    if (role == Qt::DisplayRole) {
        const QString name = QString::fromStdString(rom_->LabelName(entry));
        // A RAM place is a plain address, padded to four digits: 0xC0A becomes "0C0A".
        const QString place = entry.sort == LabelSort::Ram
                                  ? QStringLiteral("%1").arg(entry.place, 4, 16, QChar(u'0')).toUpper()
                                  : QString::fromStdString(PlaceText(entry.place));
        return QStringLiteral("%1  %2  %3").arg(name, place, QString::fromLatin1(SortText(entry.sort)));
    }
    if (role == Qt::ToolTipRole)
        return QString::fromLatin1(SortText(entry.sort));
    return {};
}

} // namespace tovik::explorer
