#include "support/gui/modeltesters.h"

#include "gui/app/mainwindow.h"
#include "gui/history/historymodel.h"
#include "gui/history/historypanel.h"
#include "gui/overview/overviewmodel.h"
#include "gui/overview/overviewpanel.h"
#include "support/gui/dialogs.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>

ModelTesters::ModelTesters(TFrmVeltrane *window)
{
    for (QAbstractItemModel *model : {static_cast<QAbstractItemModel *>(window->history()->model()),
                                      static_cast<QAbstractItemModel *>(window->overview()->model()),
                                      child<QAbstractItemView>(window, "lvrunningtask")->model()})
        m_testers.push_back(
            std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::QtTest));
}

ModelTesters::~ModelTesters() = default;
