#include "torvexupgrade.h"

TorvexUpgrade::TorvexUpgrade(QWidget *parent, const char *name, Qt::WindowFlags fl)
    : QWidget(parent, fl)
{
    setObjectName(QLatin1String(name ? name : "TorvexUpgrade"));
}

bool TorvexUpgrade::is_completed() { return completed; }
bool TorvexUpgrade::start_check() { return true; }
void TorvexUpgrade::check_critical(bool on) { criticalMode = on; }
