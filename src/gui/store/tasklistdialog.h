#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// Asks for a tasklist's title and description; reused for add and modify.
class TFrmTasklist : public QDialog {
public:
    explicit TFrmTasklist(QWidget *parent = nullptr);

    void fill(const QString &title, const QString &description);
    QString title() const;
    QString description() const;

    void EdTitleChange();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *EdTitle = nullptr;
    QLineEdit *EdDescription = nullptr;
    QPushButton *BtOk = nullptr;
    QPushButton *BtCancel = nullptr;
};
