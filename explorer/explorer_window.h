// The explorer's window: the listing in the middle, the labels on the left,
// the references of the current label on the right; a bar below for
// "go to", names and searches, and the progress of the work in the
// background (analysis, export, run).
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "explorer/listing_view.h"
#include "explorer/model/analysed_rom.h"
#include "explorer/model/symbol_store.h"

class QAction;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QThread;

namespace tovik::explorer {

class LabelListModel;

class ExplorerWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit ExplorerWindow(QWidget* parent = nullptr);
    ~ExplorerWindow() override;

    // Opens `path` as tovik-dump --asm would read it; the analysis runs in
    // the background. A ROM it refuses shows the error box.
    void Open(const QString& path);
    // Whether work runs in the background.
    bool Busy() const { return bool(job_); }
    AnalysedRom* Rom() const { return rom_.get(); }
    ListingView* Listing() const { return listing_; }
    const SymbolStore* Store() const { return store_.get(); }

    // The window's parts, for the tests.
    QLineEdit* Filter() const { return filter_; }
    QListView* LabelList() const { return labels_; }
    QListWidget* References() const { return references_; }
    QLineEdit* Prompt() const { return prompt_; }
    QLabel* PromptLabel() const { return promptLabel_; }
    QProgressBar* Progress() const { return progress_; }
    QPushButton* CancelButton() const { return cancel_; }
    QAction* Action(const QString& name) const;

    // The commands behind the keys.
    void GoBack();
    void GoForward();
    void FollowOperand();
    void ShowReferences();
    void AskGoTo();
    void AskName();
    void Mark(RangeKind kind);
    void AskFind();
    void FindNext();
    void CopyLines();
    void Export();
    void LearnFromRun();
    void CancelWork();
    // Names the place at `offset`; false, with the error box, when refused.
    bool Rename(uint32_t offset, const QString& name);

signals:
    // The background work ended (done, failed or cancelled).
    void WorkEnded();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Job;

    void CreateWidgets();
    void CreateActions();
    void OpenDialog();
    void Jump(uint32_t offset);
    void OnCursorMoved();
    void UpdateReferences();
    void UpdateTitle();
    void ShowRom(std::shared_ptr<AnalysedRom> rom, bool keepPlace);
    void Reanalyse();
    // Runs `work` in a thread of its own; what it returns runs on the
    // window's thread when it ends, unless the work was cancelled.
    void StartJob(const QString& what, std::function<std::function<void()>(const std::shared_ptr<Job>&)> work);
    void Report(const std::shared_ptr<Job>& job, uint32_t done, uint32_t total);
    void OpenPrompt(const QString& label, const QString& text, std::function<void(const QString&)> confirm);
    void ClosePrompt();
    // The label the current line is about: its own, the one its operand
    // names, or the one it falls under.
    std::optional<uint32_t> CurrentLabel();
    bool FindFrom(LinePos start, const QString& text);
    void JumpToLine(LinePos pos);
    void Status(const QString& text);

    ListingView* listing_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QListView* labels_ = nullptr;
    LabelListModel* labelModel_ = nullptr;
    QListWidget* references_ = nullptr;
    QLabel* referencesTitle_ = nullptr;
    QWidget* promptBar_ = nullptr;
    QLabel* promptLabel_ = nullptr;
    QLineEdit* prompt_ = nullptr;
    std::function<void(const QString&)> promptConfirm_;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* workLabel_ = nullptr;

    QString romPath_;
    std::shared_ptr<AnalysedRom> rom_;
    std::unique_ptr<SymbolStore> store_;
    std::shared_ptr<const CodeHints> run_;
    std::vector<uint32_t> back_;
    std::vector<uint32_t> forward_;
    QString findText_;
    std::shared_ptr<Job> job_;
    std::vector<QThread*> threads_;
    std::unordered_map<int, QAction*> listingKeys_;  // the listing's own keys
};

} // namespace tovik::explorer
