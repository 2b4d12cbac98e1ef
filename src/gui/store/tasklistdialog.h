#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// Asks for a tasklist's title, description and host; reused for add and modify.
class TFrmTasklist : public QDialog {
public:
    explicit TFrmTasklist(QWidget *parent = nullptr);

    void fill(const QString &title, const QString &description, const QString &host);
    QString title() const;
    QString description() const;
    // The host whose service runs it; empty for this machine.
    QString host() const;

    void EdTitleChange();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *EdTitle = nullptr;
    QLineEdit *EdDescription = nullptr;
    QLineEdit *EdHost = nullptr;
    QPushButton *BtOk = nullptr;
    QPushButton *BtCancel = nullptr;
};
