/*
 * Draws a framed dark cell with one centred label, whose text `rebuild` looks up in the registry
 * by group and name.
 */
#include "DisplayContainer.h"

#include "DeviceRegistry.h"

#include <QLabel>
#include <QVBoxLayout>

DisplayContainer::DisplayContainer(const QString& group, const QString& name, QWidget* parent)
    : QFrame(parent), m_group(group), m_name(name)
{
    setObjectName(QStringLiteral("displayContainer"));
    setFrameShape(QFrame::Box);
    // The selector matches the object name set above, which keeps the border off the child label.
    setStyleSheet(QStringLiteral("#displayContainer{background: rgb(30, 30, 30); border: 1px solid rgb(90, 90, 90);}"));
    auto* lay = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QStringLiteral("color: rgb(200, 200, 200);"));
    lay->addWidget(m_label);
    rebuild();
}

void DisplayContainer::rebuild()
{
    const CameraConfigPtr c = DeviceRegistry::instance().find(m_group, m_name);
    // Without a registry entry the bare name is shown, which is empty for a filler cell.
    m_label->setText(c ? QStringLiteral("%1\n%2").arg(c->name, c->irIpAddr) : m_name);
}
