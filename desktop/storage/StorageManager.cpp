#include "StorageManager.h"

#include "Storage.h"
#include "Util.h"

#include <mutex>

std::shared_ptr<StorageManager> StorageManager::instance()
{
    static std::once_flag once;
    static std::shared_ptr<StorageManager> manager;
    std::call_once(once, [] { manager = std::make_shared<StorageManager>(Util::absolutePath("Storage/Data")); });
    return manager;
}

StorageManager::StorageManager(const QString& root)
{
    m_storage = new Storage(root);
    m_storage->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_storage, &QObject::deleteLater);
    connect(this, &StorageManager::signalStorageChanged, m_storage, &Storage::signalStorageChanged);
    m_thread.start(QThread::InheritPriority);
}

StorageManager::~StorageManager()
{
    m_thread.quit();
    m_thread.wait();
}
