// SPDX-License-Identifier: GPL-3.0-or-later
#include "historydialog.h"

#include "devicelist.h"
#include "history.h"
#include "planschema.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Lists recorded events in a dialog, for one device or for every device with filters, and lets the
// user copy, export or put back what is listed. Construction builds the widgets and then asks for
// events; reload turns the filter widgets into a request, and its answer reaches fill, which
// replaces both the stored events and the tree rows. Row i of the tree stands for element i of the
// stored events, and the selection, the put-back button and the put-back request depend on that
// match. The enum values are the tree's column numbers, in the order of the header labels.
enum Column { TimeColumn, MacColumn, AdapterColumn, KindColumn, DetailColumn, ColumnCount };

// Shared by every dialog of the process. The flag is separate from the name so that an empty name
// can be given too, which exportCsv then handles like a cancelled file dialog.
QString nextFileName;
bool nextFileNameSet = false;

} // namespace

void HistoryDialog::setNextFileName(const QString& name)
{
    nextFileName = name;
    nextFileNameSet = true;
}

// build must come before reload, which reads the filter widgets and, when there is no history,
// fills the list at once.
HistoryDialog::HistoryDialog(History* history, const QString& mac, QWidget* parent)
    : QDialog(parent), m_history(history), m_mac(mac)
{
    setWindowTitle(mac.isEmpty() ? tr("Changes") : tr("History of %1").arg(mac));
    build();
    // Each edit of a filter starts this timer again, so a run of keystrokes leads to one reload,
    // 250 ms after the last of them.
    m_filterSoon.setSingleShot(true);
    m_filterSoon.setInterval(250);
    connect(&m_filterSoon, &QTimer::timeout, this, &HistoryDialog::reload);
    reload();
}

void HistoryDialog::build()
{
    auto* layout = new QVBoxLayout(this);
    // For a single device the three filter widgets are never made and their pointers stay null;
    // reload tests the same condition before it touches them.
    if (m_mac.isEmpty()) {
        auto* filters = new QHBoxLayout;
        m_kind = new QComboBox(this);
        m_kind->setObjectName(QStringLiteral("kindBox"));
        // The empty data means no restriction by kind. The other entries carry the untranslated
        // kind as data, which reload passes to the filter as it is.
        m_kind->addItem(tr("All kinds"), QString());
        for (const char* kind :
             {"appeared", "changed", "silent", "back", "conflict", "conflict-ended", "flapping", "command"})
            m_kind->addItem(QLatin1String(kind), QLatin1String(kind));
        m_macFilter = new QLineEdit(this);
        m_macFilter->setObjectName(QStringLiteral("macFilter"));
        m_macFilter->setPlaceholderText(tr("MAC"));
        m_text = new QLineEdit(this);
        m_text->setObjectName(QStringLiteral("textFilter"));
        m_text->setPlaceholderText(tr("Text: an address, a name, a user…"));
        filters->addWidget(new QLabel(tr("Kind"), this));
        filters->addWidget(m_kind);
        filters->addWidget(m_macFilter);
        filters->addWidget(m_text, 1);
        layout->addLayout(filters);
        connect(m_kind, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { m_filterSoon.start(); });
        connect(m_macFilter, &QLineEdit::textChanged, this, [this] { m_filterSoon.start(); });
        connect(m_text, &QLineEdit::textChanged, this, [this] { m_filterSoon.start(); });
    }
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("eventList"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHeaderLabels({tr("Time"), tr("MAC"), tr("Adapter"), tr("Kind"), tr("Details")});
    m_list->header()->setStretchLastSection(true);
    m_list->setColumnHidden(MacColumn, !m_mac.isEmpty());
    layout->addWidget(m_list, 1);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("countLabel"));
    layout->addWidget(m_count);

    auto* buttons = new QHBoxLayout;
    auto* copyButton = new QPushButton(tr("Copy"), this);
    copyButton->setObjectName(QStringLiteral("copyButton"));
    auto* exportButton = new QPushButton(tr("Export CSV\u2026"), this);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    m_putBack = new QPushButton(tr("Put back\u2026"), this);
    m_putBack->setObjectName(QStringLiteral("putBackButton"));
    m_putBack->setToolTip(tr("Opens the configuration dialog with the values the device had before the selected "
                             "command; sign-in and checks are as usual."));
    m_putBack->setEnabled(false);
    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    buttons->addWidget(copyButton);
    buttons->addWidget(exportButton);
    buttons->addWidget(m_putBack);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // In a QDialog, Enter in a line edit would otherwise press an auto-default button. The loop
    // finds only buttons that already exist, so a new one has to be created above it.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);
    connect(copyButton, &QPushButton::clicked, this, &HistoryDialog::copy);
    connect(exportButton, &QPushButton::clicked, this, &HistoryDialog::exportCsv);
    connect(m_putBack, &QPushButton::clicked, this, &HistoryDialog::putBack);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] {
        const HistoryEvent* event = selected();
        // Only what a command changed can be put back: a set or restore that applied.
        m_putBack->setEnabled(event && event->isCommand() && event->action != QLatin1String("reboot") &&
                              event->reason == QLatin1String("applied"));
    });
    resize(960, 520);
}

void HistoryDialog::reload()
{
    // The pointer is guarded: it becomes null when the History object is destroyed, and the list
    // is then emptied instead of being left with old rows.
    if (!m_history) {
        fill({});
        return;
    }
    HistoryFilter filter;
    filter.newestFirst = true;
    filter.limit = kShown;
    filter.mac = m_mac;
    if (m_mac.isEmpty()) {
        // A text that parses as a MAC is rewritten by macText before it is used as the MAC filter.
        // Any other non-empty text becomes a text search. The filter has one text field, so words
        // in the text box take precedence over that search.
        MacAddress mac{};
        if (parseMac(m_macFilter->text().trimmed(), mac))
            filter.mac = macText(mac);
        else if (!m_macFilter->text().trimmed().isEmpty())
            filter.text = m_macFilter->text().trimmed();
        const QString kind = m_kind->currentData().toString();
        if (!kind.isEmpty())
            filter.kinds << kind;
        if (!m_text->text().trimmed().isEmpty())
            filter.text = m_text->text().trimmed();
    }
    // The rows of the previous request stay on display until the answer calls fill.
    m_history->request(filter, this, [this](const QVector<HistoryEvent>& events) { fill(events); });
}

void HistoryDialog::fill(const QVector<HistoryEvent>& events)
{
    // The tree is not sorted, so adding the items in the order of the events keeps row and event
    // indexes equal. Sorting the view would make selected return the wrong event.
    m_events = events;
    m_list->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(events.size());
    for (const HistoryEvent& event : events) {
        auto* item = new QTreeWidgetItem;
        item->setText(TimeColumn, event.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        item->setText(MacColumn, event.mac);
        item->setText(AdapterColumn, event.adapter);
        item->setText(KindColumn, event.kind);
        item->setText(DetailColumn, historyDetail(event));
        item->setToolTip(DetailColumn, item->text(DetailColumn));
        items << item;
    }
    // The items are made without a parent and added in one call; from here the tree owns them.
    m_list->addTopLevelItems(items);
    // The details column is left out because it stretches over the remaining width.
    for (int column = 0; column < DetailColumn; ++column)
        m_list->resizeColumnToContents(column);
    // A full answer may have been cut at the limit, so the label claims no total: 4999 events are
    // simply counted, while 5000 are called the newest.
    m_count->setText(!m_history                ? tr("History is off.")
                     : events.size() >= kShown ? tr("The newest %n event(s).", nullptr, int(events.size()))
                                               : tr("%n event(s).", nullptr, int(events.size())));
    emit shown();
}

// Null unless exactly one row is selected. The pointer leads into m_events and must not be kept
// past the next fill, which replaces that vector.
const HistoryEvent* HistoryDialog::selected() const
{
    const QList<QTreeWidgetItem*> items = m_list->selectedItems();
    if (items.size() != 1)
        return nullptr;
    const int index = m_list->indexOfTopLevelItem(items.first());
    return index >= 0 && index < m_events.size() ? &m_events.at(index) : nullptr;
}

void HistoryDialog::copy()
{
    // The selected rows (all of them when none is), as text with tabs between the columns.
    QStringList lines;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (!m_list->selectedItems().isEmpty() && !item->isSelected())
            continue;
        QStringList cells;
        // Hidden columns are included, so a single device's rows still carry their MAC when pasted
        // elsewhere.
        for (int column = 0; column < ColumnCount; ++column)
            cells << item->text(column);
        lines << cells.join(QLatin1Char('\t'));
    }
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

// Writes all the events last filled in, whatever the selection; filters count only as far as they
// shaped that answer.
void HistoryDialog::exportCsv()
{
    QString path;
    if (nextFileNameSet) {
        // Clearing the flag and taking the name makes the preset serve one export; the next one
        // asks the user again.
        nextFileNameSet = false;
        path = std::exchange(nextFileName, QString());
    } else {
        path = QFileDialog::getSaveFileName(this, tr("Export CSV"), QStringLiteral("../"), QStringLiteral("(*.csv)"));
    }
    if (path.isEmpty())
        return;
    QString failure;
    if (devicelist::writeBytes(path, historyCsv(m_events), &failure))
        emit said(tr("Exported %n event(s) to %1.", nullptr, int(m_events.size())).arg(QDir::toNativeSeparators(path)));
    else
        emit said(tr("The events were not exported to %1: %2.").arg(QDir::toNativeSeparators(path), failure));
}

void HistoryDialog::putBack()
{
    const HistoryEvent* event = selected();
    // The button's enabled state holds the rule for which commands can be put back, so it is
    // tested here rather than repeating the conditions.
    if (!event || !m_putBack->isEnabled())
        return;
    emit putBackRequested(event->mac, planschema::settingsOfJson(event->before));
}
