#pragma once

#include "platform/file_chooser.h"
#include "platform/network_interfaces.h"

namespace velmora::test
{

// Network interfaces given by the test, in the order given.
class FakeNetworkInterfaces : public NetworkInterfaces
{
public:
    explicit FakeNetworkInterfaces(QList<InterfaceAddresses> interfaces = {})
        : interfaces_(std::move(interfaces))
    {
    }
    QList<InterfaceAddresses> list() const override { return interfaces_; }
    void set(QList<InterfaceAddresses> interfaces) { interfaces_ = std::move(interfaces); }

private:
    QList<InterfaceAddresses> interfaces_;
};

// A file chooser that "picks" what the test put in it and remembers what it was asked.
class FakeFileChooser : public FileChooser
{
public:
    QList<ChosenFile> choose(const QString& title, const QStringList& extensions) override
    {
        lastTitle = title;
        lastExtensions = extensions;
        return answer;
    }
    QList<ChosenFile> answer;
    QString lastTitle;
    QStringList lastExtensions;
};

} // namespace velmora::test
