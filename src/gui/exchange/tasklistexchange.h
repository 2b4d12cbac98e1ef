#pragma once

#include <QObject>
#include <QString>

class QAction;
class QWidget;
class Store;
struct ExportLosses;

// The file dialogs of the exchange commands: their filter (Qt's form) and
// the extension added to a name typed without one.
struct ExchangeFileDialog {
    QString title;
    QString filter;
    QString defaultSuffix;
};
extern const ExchangeFileDialog SaveDialog1;
extern const ExchangeFileDialog OpenDialog2;

// Above this many tasks an import shows its progress and can be cancelled.
inline constexpr int ImportProgressThreshold = 3000;

// Tools > Export and Tools > Import: every tasklist that has tasks to an
// export file, and the tasklists of such a file into the store.
class TasklistExchange : public QObject {
    Q_OBJECT

public:
    // The actions belong to window, over which the dialogs open.
    TasklistExchange(Store &store, QWidget *window);

    void Export1Click();
    void Import1Click();

    QAction *Export1 = nullptr;
    QAction *Import1 = nullptr;

signals:
    // An import ended; summary is for the status bar. When storeChanged the
    // tree must be loaded again.
    void importEnded(const QString &summary, bool storeChanged);

private:
    void ExportTasklists();
    void ImportTasklists();
    bool exportDespite(const ExportLosses &losses);

    Store &m_store;
    QWidget *m_window;
    // Where the last export or import of this run went: both dialogs start there.
    QString m_folder;
};
