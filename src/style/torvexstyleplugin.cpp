#include "style/qtorvexstyle.h"

#include <QStylePlugin>

// Offers the touch style to the style factory under the key "Torvex". Linked in statically: the
// build imports it, so nothing else names it.
class TorvexStylePlugin : public QStylePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "torvexstyle.json")

public:
    QStyle *create(const QString &key) override
    {
        // The factory hands over the key in lower case.
        if (key.compare(QLatin1String("Torvex"), Qt::CaseInsensitive) == 0)
            return new QTorvexStyle;
        return nullptr;
    }
};

#include "torvexstyleplugin.moc"
