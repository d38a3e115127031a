#pragma once

#include <QObject>
#include <vector>

// Collects the percentages of the updater's progress signal.
class CProgressBroadcastReceiver : public QObject {
    Q_OBJECT

public:
    std::vector<int> percentages;

public slots:
    void Receive(int percent) { percentages.push_back(percent); }
};
