#pragma once

#include <memory>
#include <vector>

class QAbstractItemModelTester;
class TFrmVeltrane;

// Checks the History, Overview and running-list models of a window against
// the rules views rely on (indexes, parents, the signals around every change)
// while it lives; a broken rule fails the test. It must go before the window,
// whose models tell their end. The checks read a model on by themselves
// (fetchMore), so a test of when rows are read goes without.
class ModelTesters {
public:
    explicit ModelTesters(TFrmVeltrane *window);
    ~ModelTesters();
    ModelTesters(const ModelTesters &) = delete;
    ModelTesters &operator=(const ModelTesters &) = delete;

private:
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
};
