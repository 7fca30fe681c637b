#pragma once

#include "app/Windows.h"
#include "data/DatabaseError.h"
#include "data/Repository.h"

#include <QWidget>

#include <array>
#include <optional>

class HoverButton;
class QAction;
class QLabel;
class QMenu;
class QModelIndex;
class QPlainTextEdit;
class QTextEdit;
class Database;
class QTreeView;
class RepositoryModel;

// The repository window: the tree of archive types and their records on the left, the
// detail pane of the selected record on the right, a splitter between them.
class frmManager : public QWidget, public RepositoryWindow, public InnerWindowMenus {
    Q_OBJECT
public:
    // What a detail box and the header show of a longer text: more would freeze the window.
    static constexpr int ShownCharacters = 5000;

    explicit frmManager(QWidget *parent = nullptr);
    ~frmManager() override;

    // RepositoryWindow
    QWidget *widget() override { return this; }
    void cmdLoad_Click() override;
    void registerChanged() override;
    void addCommand() override;
    void modifyCommand() override;
    void deleteCommand() override;
    void searchCommand() override;
    QString detailField(int index) const override;

    // InnerWindowMenus
    QList<QMenu *> menus() const override;

    // Lays the window out for the wanted splitter position (twips), clamped; gives the
    // clamped value back through `x`.
    void SizeControls(float &x);
    float splitPosition() const { return m_split; }
    float handleLeft() const { return m_handleLeft; }
    double barLeft() const { return m_barLeft; }

    void TreeView_NodeClick(const QModelIndex &node);
    void ApplyAuthorityToCommands();
    // False when the register could not answer (reported; the pane left empty).
    bool ShowRecordDetails(const QString &archiveNo);
    void openAssociatedFile();
    void refreshCommand();
    void foldersCommand();
    // Queues every record's file whose text is not read yet (the failed ones once more).
    void readDocumentsCommand();
    // The passage of the record's document where the search in force matched, if it did.
    QString documentMatch() const;

    // The splitter drag; offsets are the pointer's horizontal position inside the handle,
    // in twips.
    void imgSplit_MouseDown();
    void imgSplit_MouseMove(double offsetTwips);
    void imgSplit_MouseUp();
    bool splitterMoving() const { return m_splitterMoving; }

    QString shownRecordNo() const { return m_shownRecordNo; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPane();
    void buildMenus();
    void resetDetailPane();
    void setRecordCommands(bool enabled);
    void setField(int index, const QString &text);
    void clearFields();
    void fileNameRule();
    void placeHeader();
    void placePaneRows();
    std::optional<QStringList> readTypeRecords(const Repository::TypeEntry &type);
    bool updateInPlace();
    // When the register in use is no longer the one the tree was read from (its location
    // changed under the window), rebuilds the tree and says so.
    bool readAnewIfAnotherRegister();
    // The same once the view's own work is done.
    void readAnewLater();
    void showAsRebuilt();
    void showFailure(const DatabaseError &error);
    void closeSteps();
    void showDocumentMatch(Database &db, const QString &archiveNo);

    QTreeView *TreeView = nullptr;
    RepositoryModel *m_model = nullptr;
    QWidget *ListView = nullptr;
    QWidget *imgSplit = nullptr;
    QWidget *SliptBar = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *lblLine = nullptr;
    QLabel *lblFileCaption = nullptr;
    std::array<QLabel *, 4> lblCaptions{};
    std::array<QWidget *, 5> fieldFrames{}; // the four fields and the document match
    std::array<QPlainTextEdit *, 4> txtFields{};
    std::array<QString, 4> m_details; // the texts of the fields, whole
    HoverButton *picEditFile = nullptr;
    QLabel *lblDocumentMatch = nullptr;
    QTextEdit *txtDocumentMatch = nullptr;

    QMenu *MnuControl = nullptr;
    QMenu *MnuReturnX = nullptr;
    QAction *MnuSearchFile = nullptr;
    QAction *MnuRefresh = nullptr;
    QAction *MnuFolder = nullptr;
    QAction *MnuAddFile = nullptr;
    QAction *MnuModifyFile = nullptr;
    QAction *MnuDeleteFile = nullptr;
    QAction *MnuOpenFile = nullptr;
    QAction *MnuReadDocuments = nullptr;
    QAction *MnuReturn = nullptr;
    QAction *MnuExit = nullptr;

    float m_split = 1500;          // the splitter position, twips
    float m_handleLeft = 1500;     // imgSplit's left, twips
    double m_barLeft = 500;        // SliptBar's left while dragging, twips
    bool m_splitterMoving = false; // SplitterMoving
    QString m_shownRecordNo;       // ShownRecordNo
    bool m_detailsRead = true;     // false: the register could not give the shown record
    Repository::Search m_search;   // the search the tree was read with
    QString m_path;                // the register the tree was read from
    qint64 m_revision = -1;        // its count of writes then; -1: unknown
    bool m_closed = false;
    bool m_updating = false;   // the tree is being brought up to date in place
    bool m_rebuildDue = false; // readAnewLater() is waiting
};
