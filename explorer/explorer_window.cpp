// The explorer's window: its parts, its keys, and the work it hands to
// threads of their own.
#include "explorer/explorer_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QVBoxLayout>

#include <cctype>

#include "emulator/run_loader.h"
#include "engine/errors.h"
#include "explorer/label_list.h"
#include "explorer/model/error_text.h"
#include "explorer/model/places.h"
#include "gb/rom_place.h"
#include "source/asm_export.h"
#include "ui/error_box.h"
#include "ui/test_hooks.h"

namespace tovik::explorer {
namespace {

constexpr uint32_t kRunFrames = 3600;  // as tovik-dump --run
// Where the cursor lands when a ROM is opened. ShowRom lowers it to the last byte of a ROM too
// short to reach it.
constexpr uint32_t kEntryPoint = 0x100;
constexpr const char* kProgramName = "Tovik Esplora";

// The names a line of the listing holds, in order: labels, operands,
// referrers in a comment.
std::vector<std::string> NamesIn(const std::string& text)
{
    // A plain scan that knows no grammar: a tab, "ld a, [wCount]" gives "a" and "wCount".
    // Registers and conditions come out as names too, so callers look each one up with FindLabel
    // and pass over those that are no label.
    std::vector<std::string> names;
    size_t i = 0;
    // The mnemonic or directive is no name.
    if (!text.empty() && text[0] == '\t') {
        i = 1;
        while (i < text.size() && !std::isspace((unsigned char)text[i]))
            ++i;
    }
    while (i < text.size()) {
        const unsigned char c = (unsigned char)text[i];
        if (std::isalpha(c) || c == '_' || c == '.') {
            size_t end = i;
            while (end < text.size() && (std::isalnum((unsigned char)text[end]) || text[end] == '_' || text[end] == '.'))
                ++end;
            names.push_back(text.substr(i, end - i));
            i = end;
        } else if (std::isdigit(c)) {
            // The whole run of letters and digits goes at once; stopping after the first 0 of
            // 0x4A12 would leave "x4A12" to be taken for a name.
            while (i < text.size() && std::isalnum((unsigned char)text[i]))
                ++i;  // numbers: 0x4A12
        } else if (c == '"') {
            const size_t end = text.find('"', i + 1);
            // A string with no closing quote ends the scan, so nothing inside it is taken for a
            // name.
            i = end == std::string::npos ? text.size() : end + 1;  // strings hold no names
        } else {
            ++i;
        }
    }
    return names;
}

// Why a name cannot be a label, in the words of the .sym reader; empty when it can.
QString NameProblem(const std::string& name)
{
    // The name is tried in a one-line symbol file made up for the purpose, so what is accepted
    // here and what the reader accepts cannot drift apart. An exception of a type other than
    // SymbolFileError goes on to the caller.
    try {
        ParseSymbolFile("00:0000 " + name + "\n", std::string());
    } catch (const SymbolFileError& error) {
        std::string message = error.what();
        // "FILE:LINE: message", with no file.
        if (const size_t at = message.find(": "); at != std::string::npos)
            message = message.substr(at + 2);
        return QString::fromStdString(message);
    }
    return QString();
}

} // namespace

// One piece of background work, shared by the window and its worker thread. The window sets
// `cancel` while the worker may be reading it, hence the atomic; `what` is filled in before the
// thread starts and is only read afterwards. The pointer itself is the job's identity: a queued
// call compares it with job_ to learn whether its job is still the current one.
struct ExplorerWindow::Job {
    std::atomic<bool> cancel{false};
    QString what;
};

ExplorerWindow::ExplorerWindow(QWidget* parent) : QMainWindow(parent)
{
    CreateWidgets();
    CreateActions();
    setAcceptDrops(true);
    UpdateTitle();
    resize(1100, 700);
    listing_->setFocus();
}

ExplorerWindow::~ExplorerWindow()
{
    // Cancelling only raises a flag, and threads of jobs cancelled earlier may still be running,
    // so every thread in the list is waited for: their closures use `this`. The wait runs no event
    // loop, so the queued handler that erases from threads_ cannot change the list during the
    // loop. Work that does not look at the flag is waited for until it finishes.
    CancelWork();
    for (QThread* thread : threads_)
        thread->wait();
}

void ExplorerWindow::CreateWidgets()
{
    listing_ = new ListingView;
    filter_ = new QLineEdit;
    filter_->setPlaceholderText(QStringLiteral("Filtra le etichette"));
    filter_->setClearButtonEnabled(true);
    labels_ = new QListView;
    labelModel_ = new LabelListModel(this);
    labels_->setModel(labelModel_);
    labels_->setUniformItemSizes(true);
    labels_->setFont(listing_->font());
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel(QStringLiteral("Etichette")));
    leftLayout->addWidget(filter_);
    leftLayout->addWidget(labels_);

    references_ = new QListWidget;
    references_->setFont(listing_->font());
    QFont link = references_->font();
    link.setUnderline(true);
    references_->setFont(link);
    referencesTitle_ = new QLabel(QStringLiteral("Riferimenti"));
    referencesTitle_->setWordWrap(true);
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(referencesTitle_);
    rightLayout->addWidget(references_);

    auto* splitter = new QSplitter;
    splitter->addWidget(left);
    splitter->addWidget(listing_);
    splitter->addWidget(right);
    // Only the listing's pane has a stretch factor, so it takes the extra width when the window
    // grows.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 620, 240});

    promptBar_ = new QWidget;
    auto* promptLayout = new QHBoxLayout(promptBar_);
    promptLayout->setContentsMargins(4, 2, 4, 2);
    promptLabel_ = new QLabel;
    prompt_ = new QLineEdit;
    promptLayout->addWidget(promptLabel_);
    promptLayout->addWidget(prompt_, 1);
    promptBar_->hide();

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(splitter, 1);
    layout->addWidget(promptBar_);
    setCentralWidget(central);

    workLabel_ = new QLabel;
    progress_ = new QProgressBar;
    progress_->setMaximumWidth(240);
    cancel_ = new QPushButton(QStringLiteral("Annulla"));
    statusBar()->addPermanentWidget(workLabel_);
    statusBar()->addPermanentWidget(progress_);
    statusBar()->addPermanentWidget(cancel_);
    workLabel_->hide();
    progress_->hide();
    cancel_->hide();

    connect(listing_, &ListingView::CursorMoved, this, &ExplorerWindow::OnCursorMoved);
    // The first match becomes current at each change, which is what lets Enter in the filter go
    // straight to it through the handler below.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        labelModel_->SetFilter(text);
        if (labelModel_->rowCount() > 0)
            labels_->setCurrentIndex(labelModel_->index(0));
    });
    connect(filter_, &QLineEdit::returnPressed, this, [this] {
        // Enter in the filter is passed on as an activation of the list, so both ways of choosing
        // a label run the same handler. With no match there is no current index and nothing
        // happens.
        if (labels_->currentIndex().isValid())
            emit labels_->activated(labels_->currentIndex());
    });
    connect(labels_, &QListView::activated, this, [this](const QModelIndex& index) {
        const LabelEntry entry = labelModel_->EntryAt(index.row());
        // A RAM label has no offset in the ROM to jump to. Its name becomes the search text
        // instead, and the cursor moves to the next line that mentions it; F3 then goes on to the
        // one after.
        if (entry.sort == LabelSort::Ram) {
            findText_ = QString::fromStdString(rom_->LabelName(entry));
            FindNext();
        } else {
            Jump(entry.place);
        }
    });
    connect(references_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { Jump(item->data(Qt::UserRole).toUInt()); });
    connect(prompt_, &QLineEdit::returnPressed, this, [this] {
        // The callback and the text are taken out first because ClosePrompt clears promptConfirm_.
        // Closing comes before the call so that the callback has the last word on focus, and a
        // prompt it opened would not be closed again behind it.
        auto confirm = std::move(promptConfirm_);
        const QString text = prompt_->text();
        ClosePrompt();
        if (confirm)
            confirm(text);
    });
    // The shortcut is bound to the input alone: Esc drops the prompt while the input has the
    // focus, and keeps its other meanings in the listing and in the filter.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), prompt_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(escape, &QShortcut::activated, this, &ExplorerWindow::ClosePrompt);
    connect(cancel_, &QPushButton::clicked, this, &ExplorerWindow::CancelWork);
    // The filter hands the arrows to the list below it; the listing's keys
    // go to their commands.
    filter_->installEventFilter(this);
    listing_->installEventFilter(this);
}

void ExplorerWindow::CreateActions()
{
    struct Entry {
        const char* menu;
        const char* name;
        QString text;
        QList<QKeySequence> keys;
        bool onListing;  // a key of the listing's, not of the whole window
        std::function<void()> run;
    };
    // The commands, in menu order. The second field becomes the action's object name, by which
    // Action() finds it, so it must stay unique. `onListing` decides who takes the keys: the
    // window through Qt's shortcuts, or the listing through listingKeys_ and eventFilter.
    const std::vector<Entry> entries = {
        {"&File", "open", QStringLiteral("&Apri..."), {QKeySequence(Qt::CTRL | Qt::Key_O)}, false, [this] { OpenDialog(); }},
        {"&File", "export", QStringLiteral("&Esporta i sorgenti..."), {QKeySequence(Qt::CTRL | Qt::Key_E)}, false, [this] { Export(); }},
        {"&File", "run", QStringLiteral("Impara da un'&esecuzione"), {QKeySequence(Qt::CTRL | Qt::Key_R)}, false, [this] { LearnFromRun(); }},
        {"&File", "quit", QStringLiteral("E&sci"), {QKeySequence(Qt::CTRL | Qt::Key_Q)}, false, [this] { close(); }},
        {"&Vai", "goto", QStringLiteral("&Vai a..."), {QKeySequence(Qt::Key_G)}, true, [this] { AskGoTo(); }},
        {"&Vai", "follow", QStringLiteral("&Segui l'operando"), {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}, true, [this] { FollowOperand(); }},
        {"&Vai", "back", QStringLiteral("&Indietro"), {QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_Escape)}, true, [this] { GoBack(); }},
        {"&Vai", "forward", QStringLiteral("&Avanti"), {QKeySequence(Qt::ALT | Qt::Key_Right)}, true, [this] { GoForward(); }},
        {"&Vai", "references", QStringLiteral("&Riferimenti"), {QKeySequence(Qt::Key_X)}, true, [this] { ShowReferences(); }},
        {"&Modifica", "name", QStringLiteral("&Nomina..."), {QKeySequence(Qt::Key_N)}, true, [this] { AskName(); }},
        {"&Modifica", "code", QStringLiteral("Segna come &codice"), {QKeySequence(Qt::Key_C)}, true, [this] { Mark(RangeKind::Code); }},
        {"&Modifica", "data", QStringLiteral("Segna come &dati"), {QKeySequence(Qt::Key_D)}, true, [this] { Mark(RangeKind::Data); }},
        {"&Modifica", "text", QStringLiteral("Segna come &testo"), {QKeySequence(Qt::Key_T)}, true, [this] { Mark(RangeKind::Text); }},
        {"&Modifica", "image", QStringLiteral("Segna come &immagine"), {QKeySequence(Qt::Key_I)}, true, [this] { Mark(RangeKind::Image); }},
        {"&Modifica", "find", QStringLiteral("&Trova..."), {QKeySequence(Qt::CTRL | Qt::Key_F)}, false, [this] { AskFind(); }},
        {"&Modifica", "findnext", QStringLiteral("Trova &successivo"), {QKeySequence(Qt::Key_F3)}, false, [this] { FindNext(); }},
        {"&Modifica", "copy", QStringLiteral("C&opia le righe"), {QKeySequence(Qt::CTRL | Qt::Key_C)}, true, [this] { CopyLines(); }},
        {"V&ista", "bigger", QStringLiteral("Immagini più &grandi"), {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}, false,
         [this] { listing_->SetPictureZoom(listing_->PictureZoom() + 1); }},
        {"V&ista", "smaller", QStringLiteral("Immagini più &piccole"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, false,
         [this] { listing_->SetPictureZoom(listing_->PictureZoom() - 1); }},
    };
    QMap<QString, QMenu*> menus;
    for (const Entry& entry : entries) {
        const QString menuName = QString::fromUtf8(entry.menu);
        // A menu is made when its first entry is met, so the menu bar follows the order of the
        // table. The title is the key: entries spelled differently, even by an "&", would land in
        // separate menus.
        if (!menus.contains(menuName))
            menus[menuName] = menuBar()->addMenu(menuName);
        auto* action = new QAction(entry.text, this);
        action->setObjectName(QString::fromLatin1(entry.name));
        // The function is copied into the connection because the table is local and is gone once
        // this method returns.
        auto run = entry.run;
        connect(action, &QAction::triggered, this, [run] { run(); });
        menus[menuName]->addAction(action);
        if (entry.onListing) {
            // Letters, Enter and Esc belong to the listing: in the filter
            // and the inputs they are typed. The listing takes them itself
            // (a shortcut of the menu's would be the window's); the menu
            // shows them after a tab. Alt with an arrow types nothing
            // anywhere: back and forward work wherever the focus is.
            QStringList shown;
            QList<QKeySequence> windowKeys;
            for (const QKeySequence& key : entry.keys) {
                if (key[0].keyboardModifiers() & Qt::AltModifier) {
                    windowKeys << key;
                    continue;
                }
                // Key and modifiers are packed into one number, the same form eventFilter builds
                // from a key event; the two must agree or the key is not found. Only the first
                // chord of a sequence counts, so a listing key cannot be a two-step sequence.
                listingKeys_[key[0].toCombined()] = action;
                shown << key.toString(QKeySequence::NativeText);
            }
            // "back" shows the split: Alt+Left becomes a window shortcut, which Qt shows in the
            // menu by itself, while Esc stays in listingKeys_. Without an Alt key the first
            // listing key is appended to the text, so such an entry needs at least one key for
            // `shown.first()` to exist.
            if (!windowKeys.isEmpty()) {
                action->setShortcuts(windowKeys);
                action->setShortcutContext(Qt::WindowShortcut);
                addAction(action);
            } else {
                action->setText(entry.text + u'\t' + shown.first());
            }
        } else {
            action->setShortcuts(entry.keys);
            action->setShortcutContext(Qt::WindowShortcut);
            addAction(action);
        }
    }
}

QAction* ExplorerWindow::Action(const QString& name) const
{
    // Searches the window's children by object name; the result is null when no action has that
    // name.
    return findChild<QAction*>(name);
}

void ExplorerWindow::UpdateTitle()
{
    const QString program = QString::fromLatin1(kProgramName);
    setWindowTitle(romPath_.isEmpty() ? program : QFileInfo(romPath_).fileName() + QStringLiteral(" - ") + program);
}

void ExplorerWindow::Status(const QString& text)
{
    // The message goes away after 8 seconds. The job's label, bar and button are permanent widgets
    // and are not covered by it.
    statusBar()->showMessage(text, 8000);
}

// --- Work in the background ---------------------------------------------

void ExplorerWindow::StartJob(const QString& what, std::function<std::function<void()>(const std::shared_ptr<Job>&)> work)
{
    // One job is current at a time, so starting another cancels the one before. `work` runs on the
    // new thread and must leave the widgets alone; what it wants done to the window goes into the
    // function it returns. Nothing here catches exceptions, so `work` has to catch its own.
    CancelWork();
    auto job = std::make_shared<Job>();
    job->what = what;
    job_ = job;
    workLabel_->setText(what);
    workLabel_->show();
    // A range of 0 to 0 makes the bar show plain activity until the first Report brings a real
    // total.
    progress_->setRange(0, 0);
    progress_->show();
    cancel_->show();
    QPointer<ExplorerWindow> self(this);
    QThread* thread = QThread::create([this, job, work = std::move(work)] {
        std::function<void()> finish = work(job);
        QMetaObject::invokeMethod(this, [this, job, finish = std::move(finish)] {
            // This runs on the window's thread, perhaps long after it was queued. If the job was
            // cancelled or replaced meanwhile its result is dropped, and CancelWork has already
            // put the status bar in order and sent WorkEnded for it.
            if (job_ != job || job->cancel)
                return;
            // The job is let go before `finish` runs, so a StartJob called from there would find
            // nothing to cancel. An empty `finish` means there is nothing to show; the bar is
            // still cleared and WorkEnded still sent.
            job_.reset();
            workLabel_->hide();
            progress_->hide();
            cancel_->hide();
            if (finish)
                finish();
            emit WorkEnded();
        }, Qt::QueuedConnection);
    });
    threads_.push_back(thread);
    // With the window as context the handler runs on the window's thread, as does the push_back
    // above, so threads_ needs no lock. A cancelled job's thread stays in the list until it really
    // ends, which is what the destructor relies on.
    connect(thread, &QThread::finished, this, [this, thread] {
        threads_.erase(std::find(threads_.begin(), threads_.end(), thread));
        thread->deleteLater();
    });
    thread->start();
}

void ExplorerWindow::Report(const std::shared_ptr<Job>& job, uint32_t done, uint32_t total)
{
    // From the worker: the bar moves on the window's thread.
    QMetaObject::invokeMethod(this, [this, job, done, total] {
        // Reports queued before a cancel can arrive after the next job has started; without this
        // test they would move that job's bar.
        if (job_ != job)
            return;
        // The range goes first because QProgressBar ignores a value outside it: 50 of 200 would be
        // lost while the range was still 0 to 0.
        progress_->setRange(0, int(total));
        progress_->setValue(int(done));
    }, Qt::QueuedConnection);
}

void ExplorerWindow::CancelWork()
{
    if (!job_)
        return;
    // The worker is told to stop but not waited for, so the window stays responsive. Letting go of
    // job_ makes the job's queued reports and result harmless, and WorkEnded has to be sent here
    // because the result handler will now return early.
    job_->cancel = true;
    Status(job_->what + QStringLiteral(": annullato"));
    job_.reset();
    workLabel_->hide();
    progress_->hide();
    cancel_->hide();
    emit WorkEnded();
}

// --- Opening and analysing ------------------------------------------------

void ExplorerWindow::OpenDialog()
{
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("ROM di Game Boy (*.gb *.gbc)"), QStringLiteral("Tutti i file (*)")});
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!romPath_.isEmpty())
        dialog.selectFile(romPath_);
    // A dialog runner, when one is set, takes the place of exec(); its result is then judged in
    // the same way.
    const int result = CurrentDialogRunner() ? CurrentDialogRunner()(dialog) : dialog.exec();
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    Open(dialog.selectedFiles().first());
}

void ExplorerWindow::Open(const QString& path)
{
    // The symbol store is read here, on the window's thread, and kept apart from store_ until the
    // analysis succeeds. A cancelled or failed opening therefore leaves the present ROM, its store
    // and its history as they were.
    auto store = std::make_shared<SymbolStore>(SymbolStore::PathBeside(path.toStdString()));
    const bool symbolsRead = store->Load();
    OpenRequest request;
    request.romPath = path.toStdString();
    request.withoutSymbols = !symbolsRead;
    StartJob(QStringLiteral("Analisi di %1").arg(QFileInfo(path).fileName()),
             [this, request, store, path](const std::shared_ptr<Job>& job) -> std::function<void()> {
                 try {
                     // The result is held by a shared_ptr because the closure that carries it goes
                     // into a std::function, which must be copyable; a unique_ptr could not be
                     // captured there.
                     auto rom = std::shared_ptr<AnalysedRom>(
                         AnalysedRom::Analyse(request, [this, job](uint32_t d, uint32_t t) { Report(job, d, t); },
                                              job->cancel)
                             .release());
                     return [this, rom, store, path] {
                         // Everything tied to the previous ROM changes together: the store, the
                         // hints of a run, and the back and forward lists, whose offsets would
                         // mean nothing in the new one. The path is set before UpdateTitle, which
                         // reads it.
                         romPath_ = path;
                         store_ = std::make_unique<SymbolStore>(*store);
                         run_.reset();
                         back_.clear();
                         forward_.clear();
                         UpdateTitle();
                         ShowRom(rom, false);
                         // The warning comes after ShowRom, so the ROM is already on view behind
                         // it.
                         if (!store_->Writable())
                             ShowError(QString::fromStdString(store_->Problem()) +
                                           QStringLiteral("\nIl file dei simboli non si legge: la ROM è aperta senza i "
                                                          "suoi nomi e segni, e nomi e segni nuovi non saranno salvati."),
                                       this);
                     };
                 } catch (const Cancelled&) {
                     return {};
                 } catch (const std::exception& error) {
                     const QString text = QString::fromStdString(ErrorText(error));
                     return [this, text] { ShowError(text, this); };
                 }
             });
}

void ExplorerWindow::ShowRom(std::shared_ptr<AnalysedRom> rom, bool keepPlace)
{
    // The place has to be read before the listing is detached below. It is kept as a byte offset
    // rather than a line, since a new analysis may divide the same bytes into other lines.
    const uint32_t cursor = keepPlace && rom_ ? listing_->CursorOffset() : kEntryPoint;
    // Nothing may point into the old ROM once it goes.
    listing_->SetRom(nullptr);
    labelModel_->SetRom(nullptr);
    rom_ = std::move(rom);
    listing_->SetRom(rom_.get());
    labelModel_->SetRom(rom_.get());
    // The model has just been given another ROM, so the filter the user still sees typed is
    // applied to it again.
    if (!filter_->text().isEmpty())
        labelModel_->SetFilter(filter_->text());
    // The place is held to the last byte: in a ROM of 200 bytes the entry point, 256, becomes 199.
    listing_->GoTo(std::min<uint32_t>(cursor, uint32_t(rom_->Rom().size() - 1)));
    listing_->setFocus();
}

void ExplorerWindow::Reanalyse()
{
    // The request of the ROM on view is used again, with the hints of an earlier run added so that
    // they take part in this analysis too. Until the job ends the old analysis stays on view, and
    // on failure it simply remains.
    OpenRequest request = rom_->Request();
    request.withoutSymbols = !store_->Writable();
    request.run = run_;
    StartJob(QStringLiteral("Nuova analisi"), [this, request](const std::shared_ptr<Job>& job) -> std::function<void()> {
        try {
            auto rom = std::shared_ptr<AnalysedRom>(
                AnalysedRom::Analyse(request, [this, job](uint32_t d, uint32_t t) { Report(job, d, t); }, job->cancel)
                    .release());
            return [this, rom] { ShowRom(rom, true); };
        } catch (const Cancelled&) {
            return {};
        } catch (const std::exception& error) {
            const QString text = QString::fromStdString(ErrorText(error));
            return [this, text] { ShowError(text, this); };
        }
    });
}

// --- Moving ---------------------------------------------------------------

void ExplorerWindow::Jump(uint32_t offset)
{
    if (!rom_)
        return;
    // The place being left is recorded before the move, and a new jump drops the forward list, as
    // in a browser.
    back_.push_back(listing_->CursorOffset());
    forward_.clear();
    listing_->GoTo(offset);
    listing_->setFocus();
}

void ExplorerWindow::JumpToLine(LinePos pos)
{
    // Like Jump, but to one exact line, as a search result needs. The history still holds offsets,
    // so coming back restores the byte and not necessarily the line. There is no test of rom_
    // here: the caller must have a ROM open.
    back_.push_back(listing_->CursorOffset());
    forward_.clear();
    listing_->GoToLine(pos);
    listing_->setFocus();
}

void ExplorerWindow::GoBack()
{
    // Esc first stops the work under way.
    if (Busy()) {
        CancelWork();
        listing_->setFocus();
        return;
    }
    if (!rom_ || back_.empty()) {
        listing_->setFocus();
        return;
    }
    // With A and B in back_ and the cursor at C, this goes to B, leaves A in back_ and puts C in
    // forward_. Jump is not used because it would clear the forward list.
    forward_.push_back(listing_->CursorOffset());
    listing_->GoTo(back_.back());
    back_.pop_back();
    listing_->setFocus();
}

void ExplorerWindow::GoForward()
{
    if (!rom_ || forward_.empty())
        return;
    back_.push_back(listing_->CursorOffset());
    listing_->GoTo(forward_.back());
    forward_.pop_back();
    listing_->setFocus();
}

void ExplorerWindow::FollowOperand()
{
    if (!rom_)
        return;
    // Names are tried from left to right and the first ROM label wins, so registers, conditions
    // and RAM names are passed over. On a line whose operand names no place, a label in the
    // comment can be the one followed.
    for (const std::string& name : NamesIn(listing_->CursorText())) {
        const std::optional<LabelEntry> label = rom_->FindLabel(name);
        if (label && label->sort != LabelSort::Ram) {
            Jump(label->place);
            return;
        }
    }
    Status(QStringLiteral("Nessun luogo della ROM nominato su questa riga"));
}

std::optional<uint32_t> ExplorerWindow::CurrentLabel()
{
    if (!rom_)
        return std::nullopt;
    // The nearest meaning is tried first: a label on the line's own byte, then one at the start of
    // the item it belongs to, then a ROM label named in its text, and last the label above it.
    const ListingLine line = listing_->CursorLine();
    if (rom_->Names().Labels().Has(line.offset))
        return line.offset;
    if (rom_->Names().Labels().Has(line.item))
        return line.item;
    for (const std::string& name : NamesIn(listing_->CursorText())) {
        const std::optional<LabelEntry> label = rom_->FindLabel(name);
        if (label && label->sort != LabelSort::Ram)
            return label->place;
    }
    // The label the line falls under, in its bank.
    const BankLines& lines = rom_->Lines(listing_->Cursor().bank);
    for (size_t i = listing_->Cursor().line + 1; i-- > 0;)
        if (rom_->Names().Labels().Has(lines.lines[i].item))
            return lines.lines[i].item;
    return std::nullopt;
}

void ExplorerWindow::OnCursorMoved()
{
    UpdateReferences();
}

void ExplorerWindow::UpdateReferences()
{
    references_->clear();
    const std::optional<uint32_t> label = CurrentLabel();
    if (!label) {
        referencesTitle_->setText(QStringLiteral("Riferimenti"));
        return;
    }
    const std::span<const Reference> refs = rom_->Names().ReferencesTo(*label);
    referencesTitle_->setText(QStringLiteral("Riferimenti a %1 (%2)")
                                  .arg(QString::fromStdString(rom_->LabelAt(*label)))
                                  .arg(refs.size()));
    for (const Reference& ref : refs) {
        QString text = QString::fromStdString(PlaceText(ref.from));
        // A reference that lies under no label has kNoPlace here, which is not an offset LabelAt
        // could be asked about.
        if (ref.within != kNoPlace)
            text += QStringLiteral("  ") + QString::fromStdString(rom_->LabelAt(ref.within));
        text += QStringLiteral("  (%1)").arg(QString::fromLatin1(RefKindWord(ref.kind)));
        auto* item = new QListWidgetItem(text, references_);
        // The offset travels with the row; the list's activation handler reads it from this role
        // and jumps there, so the text can change freely.
        item->setData(Qt::UserRole, ref.from);
        item->setForeground(palette().color(QPalette::Link));
    }
}

void ExplorerWindow::ShowReferences()
{
    if (!rom_)
        return;
    UpdateReferences();
    if (references_->count() == 0) {
        Status(QStringLiteral("Nessun riferimento"));
        return;
    }
    // The first row is made current so that Enter follows it at once; Jump then gives the focus
    // back to the listing.
    references_->setCurrentRow(0);
    references_->setFocus();
}

// --- The input bar --------------------------------------------------------

void ExplorerWindow::OpenPrompt(const QString& label, const QString& text, std::function<void(const QString&)> confirm)
{
    // One bar serves every question. Opening it again replaces the text and the callback, and the
    // earlier callback is dropped without being run.
    promptLabel_->setText(label);
    prompt_->setText(text);
    prompt_->selectAll();
    promptConfirm_ = std::move(confirm);
    promptBar_->show();
    prompt_->setFocus();
}

void ExplorerWindow::ClosePrompt()
{
    // Reached both by confirming and by Esc. On Esc the callback is still set and is discarded
    // here, so nothing is done with the typed text.
    promptConfirm_ = nullptr;
    promptBar_->hide();
    listing_->setFocus();
}

void ExplorerWindow::AskGoTo()
{
    if (!rom_)
        return;
    OpenPrompt(QStringLiteral("Vai a (BB:AAAA, AAAA o etichetta):"), QString(), [this](const QString& typed) {
        const std::string text = typed.trimmed().toStdString();
        if (text.empty())
            return;
        // Text that reads as a place is taken as one before labels are tried, so it wins over a
        // label of the same spelling. An address without a bank is resolved with the cursor's bank
        // at the time of confirming.
        if (const std::optional<uint32_t> place = ParsePlace(text, listing_->CursorBank(), rom_->Rom().size())) {
            Jump(*place);
            return;
        }
        const std::optional<LabelEntry> label = rom_->FindLabel(text);
        if (label && label->sort != LabelSort::Ram) {
            Jump(label->place);
            return;
        }
        ShowError(QStringLiteral("\"%1\" non è né un luogo della ROM (BB:AAAA o AAAA) né un'etichetta").arg(typed.trimmed()),
                  this);
    });
}

void ExplorerWindow::AskName()
{
    if (!rom_)
        return;
    // The offset is fixed when the question is asked, so the name goes to the place shown in the
    // prompt even if the cursor has moved by the time it is confirmed.
    const uint32_t offset = listing_->CursorLine().offset;
    OpenPrompt(QStringLiteral("Nome per %1:").arg(QString::fromStdString(PlaceText(offset))),
               QString::fromStdString(rom_->LabelAt(offset)),
               [this, offset](const QString& name) { Rename(offset, name); });
}

bool ExplorerWindow::Rename(uint32_t offset, const QString& typed)
{
    if (!rom_)
        return false;
    // A job that ends can replace rom_ with an analysis begun before the name was given, and the
    // name would vanish from view.
    if (Busy()) {
        ShowError(QStringLiteral("Attendere la fine del lavoro in corso prima di dare un nome"), this);
        return false;
    }
    const std::string name = typed.trimmed().toStdString();
    // An unchanged name counts as success, and neither the file nor the views are touched.
    if (name == rom_->LabelAt(offset))
        return true;
    if (const QString problem = NameProblem(name); !problem.isEmpty()) {
        ShowError(QStringLiteral("Nome non accettato: %1").arg(problem), this);
        return false;
    }
    // A name is taken when it belongs to a RAM label or to another offset, whether among the
    // labels or among the given names. Finding it at this same offset is no conflict.
    const std::optional<LabelEntry> other = rom_->FindLabel(name);
    bool taken = other && (other->sort == LabelSort::Ram || other->place != offset);
    for (const Symbol& symbol : rom_->Given())
        taken = taken || (symbol.name == name && RomPlace{symbol.bank, symbol.address}.Offset() != offset);
    if (taken) {
        ShowError(QStringLiteral("Nome non accettato: \"%1\" è già il nome di un altro luogo").arg(typed.trimmed()), this);
        return false;
    }
    std::vector<Symbol> given;
    if (store_->Writable()) {
        try {
            // The file is written before anything in memory changes. If that fails the method
            // returns with the views and the analysis untouched, so the screen does not show a
            // name that was not saved.
            store_->SetName(offset, name);
        } catch (const std::exception& error) {
            ShowError(QString::fromStdString(ErrorText(error)) +
                          QStringLiteral("\nIl nome non è stato dato: il file dei simboli è rimasto com'era."),
                      this);
            return false;
        }
        given = store_->Names();
    } else {
        // Kept for this session only: the file is not one this program can read.
        given = rom_->Given();
        const RomPlace place = RomPlace::At(offset);
        // Symbols are matched by the offset they stand for, not by bank and address. An existing
        // one is renamed in place, so the list does not gain a second name for the same byte.
        auto at = std::find_if(given.begin(), given.end(),
                               [&](const Symbol& s) { return RomPlace{s.bank, s.address}.Offset() == offset; });
        if (at != given.end())
            at->name = name;
        else
            given.push_back({place.bank, place.address, name});
    }
    const LinePos top = listing_->Top();
    (void)top;
    const uint32_t cursor = listing_->CursorOffset();
    // The views are detached while the names and the text they draw from are replaced, then
    // attached again. The cursor's offset was read above because it has to be asked for while the
    // listing still has its ROM.
    listing_->SetRom(nullptr);
    labelModel_->SetRom(nullptr);
    rom_->Rename(std::move(given));
    listing_->SetRom(rom_.get());
    labelModel_->SetRom(rom_.get());
    labelModel_->SetFilter(filter_->text());
    listing_->GoTo(cursor);
    listing_->setFocus();
    Status(QStringLiteral("%1 si chiama ora %2").arg(QString::fromStdString(PlaceText(offset)), typed.trimmed()));
    return true;
}

// --- Marks, search, copy --------------------------------------------------

void ExplorerWindow::Mark(RangeKind kind)
{
    if (!rom_)
        return;
    // The mark ends in Reanalyse, and starting that job would cancel the one under way, perhaps
    // the opening of another ROM.
    if (Busy()) {
        ShowError(QStringLiteral("Attendere la fine del lavoro in corso prima di segnare"), this);
        return;
    }
    // Unlike a name, which can be kept for the session, a mark has nowhere to go but the symbol
    // file, so without a writable one it is refused.
    if (!store_->Writable()) {
        ShowError(QString::fromStdString(store_->Problem()) +
                      QStringLiteral("\nI segni vanno nel file dei simboli, che non si legge: il segno non è stato dato."),
                  this);
        return;
    }
    const auto [start, end] = listing_->SelectedBytes();
    try {
        // `end` is one past the last selected byte: a selection from 0x150 to 0x153 marks 3 bytes.
        store_->AddMark(start, end - start, kind);
    } catch (const std::exception& error) {
        ShowError(QString::fromStdString(ErrorText(error)) +
                      QStringLiteral("\nIl segno non è stato dato: il file dei simboli è rimasto com'era."),
                  this);
        return;
    }
    // Rename updates the present analysis in place, but a mark takes effect through a new one in
    // the background, so the listing changes when that job ends.
    Reanalyse();
}

void ExplorerWindow::AskFind()
{
    if (!rom_)
        return;
    OpenPrompt(QStringLiteral("Trova:"), findText_, [this](const QString& text) {
        if (text.isEmpty())
            return;
        findText_ = text;
        // The search starts one step past the cursor; starting on it would find the same line
        // again each time.
        FindFrom(listing_->Step(listing_->Cursor(), 1), text);
    });
}

void ExplorerWindow::FindNext()
{
    if (!rom_)
        return;
    if (findText_.isEmpty()) {
        AskFind();
        return;
    }
    FindFrom(listing_->Step(listing_->Cursor(), 1), findText_);
}

bool ExplorerWindow::FindFrom(LinePos start, const QString& text)
{
    // Both the wanted text and each line are lowered, which makes the search ignore the case of
    // ASCII letters.
    const std::string wanted = text.toLower().toStdString();
    auto lower = [](std::string s) {
        for (char& c : s)
            c = char(std::tolower((unsigned char)c));
        return s;
    };
    // Every bank once, from the start's on, round to it again.
    for (uint32_t n = 0; n <= rom_->Banks(); ++n) {
        // With 4 banks and a start in bank 2, n from 0 to 4 visits 2, 3, 0, 1 and 2 again. The
        // first visit runs from the start line to the bank's end and the last covers the lines
        // before it, so the search wraps round without looking at a line twice.
        const uint32_t bank = (start.bank + n) % rom_->Banks();
        const BankLines& lines = rom_->Lines(bank);
        const size_t first = n == 0 ? start.line : 0;
        const size_t last = n == rom_->Banks() ? start.line : lines.lines.size();
        for (size_t i = first; i < last && i < lines.lines.size(); ++i) {
            const ListingLine& line = lines.lines[i];
            if (line.kind != ListingLine::Text)
                continue;
            // The line's place is searched as well as its text, so an address typed in the search
            // box is found too.
            if (lower(std::string(lines.TextOf(line))).find(wanted) != std::string::npos ||
                lower(PlaceText(line.offset)).find(wanted) != std::string::npos) {
                JumpToLine({bank, uint32_t(i)});
                return true;
            }
        }
    }
    ShowError(QStringLiteral("Testo non trovato: \"%1\"").arg(text), this);
    return false;
}

void ExplorerWindow::CopyLines()
{
    if (!rom_)
        return;
    QGuiApplication::clipboard()->setText(listing_->TextOf(listing_->SelectionStart(), listing_->SelectionEnd()));
}

// --- Export and run -------------------------------------------------------

void ExplorerWindow::Export()
{
    if (!rom_)
        return;
    QFileDialog dialog(this, QStringLiteral("Esporta i sorgenti nella cartella"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(QFileInfo(romPath_).absolutePath());
    const int result = CurrentDialogRunner() ? CurrentDialogRunner()(dialog) : dialog.exec();
    // The focus returns to the listing before the result is looked at, so a dismissed dialog gives
    // it back as well.
    listing_->setFocus();
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString folder = dialog.selectedFiles().first();
    AsmExportOptions options;
    options.romPath = romPath_.toStdString();
    options.outputDir = folder.toStdString();
    options.noSymbols = !store_->Writable();
    // When a run has already been made, its hints are handed over as the export's answer to a run,
    // so the emulator is not started for it. The closure holds its own share of them, so opening
    // another ROM meanwhile does not take them away.
    if (run_)
        options.runRom = [run = run_](std::span<const uint8_t>) { return *run; };
    // The options are captured by copy, so the worker does not read the window's members while the
    // user goes on working.
    StartJob(QStringLiteral("Esportazione"), [this, options, folder](const std::shared_ptr<Job>&) -> std::function<void()> {
        try {
            ExportAsm(options);
            return [this, folder] { Status(QStringLiteral("Sorgenti esportati in %1").arg(folder)); };
        } catch (const std::exception& error) {
            const QString text = QString::fromStdString(ErrorText(error));
            return [this, text] { ShowError(text, this); };
        }
    });
}

void ExplorerWindow::LearnFromRun()
{
    if (!rom_)
        return;
    OpenRequest request = rom_->Request();
    request.withoutSymbols = !store_->Writable();
    // The worker gets its own copy of the bytes, because rom_ belongs to the window's thread and
    // may be replaced while the game runs.
    auto rom = std::make_shared<std::vector<uint8_t>>(rom_->Rom().begin(), rom_->Rom().end());
    StartJob(QStringLiteral("Esecuzione in mGBA"), [this, request, rom](const std::shared_ptr<Job>& job) -> std::function<void()> {
        try {
            emulator::RunOptions options;
            options.frames = kRunFrames;
            options.progress = [this, job](uint32_t done, uint32_t total) {
                // Throwing from the progress callback is how a cancel breaks into the run; the
                // handler for Cancelled below then ends the job quietly.
                if (job->cancel)
                    throw Cancelled();
                // Each report is an event queued for the window. One in 30 keeps 3600 frames to
                // about 120 events, and the last frame is reported whatever the total.
                if (done % 30 == 0 || done == total)
                    Report(job, done, total);
            };
            emulator::GameRun run = emulator::RunGameInModule(*rom, options);
            // A cancel that came too late for the callback is noticed here, before the analysis is
            // started for nothing.
            if (job->cancel)
                return {};
            OpenRequest withRun = request;
            withRun.run = std::make_shared<const CodeHints>(std::move(run.hints));
            auto analysed = std::shared_ptr<AnalysedRom>(
                AnalysedRom::Analyse(withRun, [this, job](uint32_t d, uint32_t t) { Report(job, d, t); }, job->cancel)
                    .release());
            const uint32_t frames = run.frames;
            return [this, analysed, withRun, frames] {
                // The hints become the window's own only once the analysis that used them is ready
                // to show; a failed or cancelled run leaves the earlier ones in place.
                run_ = withRun.run;
                ShowRom(analysed, true);
                Status(QStringLiteral("ROM eseguita in mGBA per %1 fotogrammi").arg(frames));
            };
        } catch (const Cancelled&) {
            return {};
        } catch (const std::exception& error) {
            if (job->cancel)
                return {};
            const QString text = QString::fromStdString(ErrorText(error));
            return [this, text] { ShowError(text, this); };
        }
    });
}

// --- Drops and closing ----------------------------------------------------

void ExplorerWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Open takes one path, so several files at once, or an address that is not a local file, are
    // not accepted.
    if (urls.size() == 1 && urls.first().isLocalFile())
        event->acceptProposedAction();
}

void ExplorerWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    Open(urls.first().toLocalFile());
}

bool ExplorerWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == listing_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad's modifier does not make Enter another key.
        const int combined = QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())).toCombined();
        // Modifiers are part of the lookup, so C marks code while Ctrl+C copies. Accepting the
        // ShortcutOverride keeps the key from being used as a shortcut elsewhere and makes Qt
        // deliver it as a KeyPress; the action is triggered on that second event alone, or it
        // would run twice.
        if (const auto found = listingKeys_.find(combined); found != listingKeys_.end()) {
            QAction* action = found->second;
            event->accept();
            if (event->type() == QEvent::KeyPress)
                action->trigger();
            return true;
        }
    }
    if (watched == filter_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_PageDown) {
            labels_->setFocus();
            // A current row is set if there is none, so that the next arrow key has somewhere to
            // start from.
            if (!labels_->currentIndex().isValid() && labelModel_->rowCount() > 0)
                labels_->setCurrentIndex(labelModel_->index(0));
            return true;
        }
        // Leaves the filter's text, and so the filtered list, as it is; only the focus moves.
        if (key == Qt::Key_Escape) {
            listing_->setFocus();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void ExplorerWindow::closeEvent(QCloseEvent* event)
{
    // The worker is told to stop as soon as the window closes, which shortens the wait in the
    // destructor.
    CancelWork();
    QMainWindow::closeEvent(event);
}

} // namespace tovik::explorer
