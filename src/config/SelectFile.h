#pragma once

#include <QDialog>

class QLineEdit;

// The picture file chooser: drives, folders and picture files with a preview. Confirming
// puts the chosen path into the target box (the company information's picture path).
class SelectFile : public QDialog {
    Q_OBJECT
public:
    explicit SelectFile(QLineEdit *target, QWidget *parent = nullptr);

private:
    QLineEdit *m_target;
};
