#pragma once

#include <QCursor>
#include <QDialog>
#include <QImage>
#include <QMap>
#include <QSize>
#include <QStringList>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QScrollBar;
class QTreeWidget;
class QTreeWidgetItem;

// The picture file chooser: drives, folders and picture files with a preview. Confirming
// puts the chosen path into the target box (the company information's picture path).
class SelectFile : public QDialog {
    Q_OBJECT
public:
    explicit SelectFile(QLineEdit *target, QWidget *parent = nullptr);

    // Window widths, in twips, without and with the preview.
    static constexpr int NarrowWidth = 5355;
    static constexpr int WideWidth = 8475;
    static constexpr int BoxWidth = 2925; // the preview box
    static constexpr int BoxHeight = 3645;

    struct FileType {
        QString text;
        QString pattern;
    };
    static const QList<FileType> &fileTypes();

    // The path of `name` in `folder`, with one separator between them also at the root.
    static QString joinPath(const QString &folder, const QString &name);
    // A single-precision number as the size tooltip writes it (42.66667, 640).
    static QString shortNumber(float value);

    QString folder() const { return m_folder; }
    void setFolder(const QString &folder); // as choosing it in Dir1

    // Handlers, named after their controls.
    void SelectType_Click();
    void Drive1_Change();
    void Dir1_Change();
    void File1_Click();
    void Text1_Change();
    void Check1_Click();
    void Check2_Click();
    void Command1_Click();
    void Command3_Click();
    void DelFile_Click();
    void HScroll1_Change();
    void VScroll1_Change();
    void File1_MouseDown(const QPoint &at); // the right button: the pop-up menu

    // The drag, in pixels relative to DisplayPicture.
    void DisplayPicture_MouseDown(const QPoint &at);
    void DisplayPicture_MouseUp();
    void DisplayPicture_MouseMove(const QPoint &at);

    bool dragging() const { return m_dragging; }

protected:
    // Whether a drive can be read now; tests replace it.
    virtual bool driveReady(const QString &root) const;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

private:
    void build();
    void fillDrives();
    void fillFolders();
    void fillFiles();
    void setWindowWidth(int twips);
    void loadPreview();
    void removePicture();
    void stretchPicture();
    void naturalPicture();
    void hideScrollBars();
    // Sets up the scroll bars for the natural size. A maximum that does not fit 16 bits
    // fails: stopping there when `stopOnFailure`, skipping that step otherwise.
    bool setUpScrollBars(bool stopOnFailure);
    void updateToolTip();
    QString driveOf(const QString &folder) const;
    void selectDrive(const QString &root);
    bool scrollBarsShown() const;

    QLineEdit *m_target;
    QString m_folder;
    QString m_pattern;
    QMap<QString, QString> m_driveFolders; // the last folder seen on each drive
    QImage m_picture;
    bool m_dragging = false;
    int m_dragStartX = 0; // twips
    int m_dragStartY = 0;
    QCursor m_upCursor{Qt::PointingHandCursor};
    QCursor m_downCursor{Qt::ClosedHandCursor};

    QLineEdit *Text1 = nullptr;
    QListWidget *File1 = nullptr;
    QTreeWidget *Dir1 = nullptr;
    QComboBox *Drive1 = nullptr;
    QComboBox *SelectType = nullptr;
    QCheckBox *Check1 = nullptr;
    QCheckBox *Check2 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QWidget *Picture1 = nullptr;
    QLabel *DisplayPicture = nullptr;
    QScrollBar *HScroll1 = nullptr;
    QScrollBar *VScroll1 = nullptr;
    QPushButton *Command3 = nullptr;
    QMenu *MenuEdit = nullptr;
    QAction *DelFile = nullptr;
};
