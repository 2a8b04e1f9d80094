#include "record/concurrent_store.h"

#include <mutex>
#include <vector>

namespace {

// Forwards every call to a store that Use lends for its length.
template <typename Lender>
class LendingStore : public RecordStore {
public:
    explicit LendingStore(std::unique_ptr<RecordStore> store) : m_lender(std::move(store)) {}

    std::string Name() const override { return m_lender.Name(); }

    bool EnterPlan(const StoredPlan& plan, PlanEntry entry, std::string& error) override
    {
        return Use(error, [&](RecordStore& s) { return s.EnterPlan(plan, entry, error); });
    }
    bool FindPlan(const std::string& name, std::optional<StoredPlan>& plan, std::string& error) override
    {
        return Use(error, [&](RecordStore& s) { return s.FindPlan(name, plan, error); });
    }
    bool PlanStatuses(const std::string& name, std::vector<PlanStatus>& statuses, std::string& error) override
    {
        return Use(error, [&](RecordStore& s) { return s.PlanStatuses(name, statuses, error); });
    }
    ClaimResult Claim(const std::string& plan, const std::string& serial, std::chrono::milliseconds lease,
                      ClaimedRow& claimed, std::string& why) override
    {
        ClaimResult result = ClaimResult::Failed;
        Use(why, [&](RecordStore& s) {
            result = s.Claim(plan, serial, lease, claimed, why);
            return true;
        });
        return result;
    }
    bool Renew(const std::string& plan, int row, std::chrono::milliseconds lease, bool& held,
               std::string& error) override
    {
        return Use(error, [&](RecordStore& s) { return s.Renew(plan, row, lease, held, error); });
    }
    bool Release(const std::string& plan, int row, std::string& error) override
    {
        return Use(error, [&](RecordStore& s) { return s.Release(plan, row, error); });
    }
    bool AddAttempt(ProvisionAttempt& attempt, std::string& error) override
    {
        return Use(error, [&](RecordStore& s) { return s.AddAttempt(attempt, error); });
    }
    bool History(const HistoryFilter& filter, std::vector<ProvisionAttempt>& attempts, std::string& error) override
    {
        return Use(error, [&](RecordStore& s) { return s.History(filter, attempts, error); });
    }
    bool FindAttempt(std::int64_t id, std::optional<ProvisionAttempt>& attempt, std::string& error) override
    {
        return Use(error, [&](RecordStore& s) { return s.FindAttempt(id, attempt, error); });
    }
    bool Reachable(std::string& error) override
    {
        return Use(error, [&](RecordStore& s) { return s.Reachable(error); });
    }
    std::unique_ptr<RecordStore> OpenAnother(std::string& error) override
    {
        std::unique_ptr<RecordStore> another;
        Use(error, [&](RecordStore& s) {
            another = s.OpenAnother(error);
            return true;
        });
        return another;
    }

private:
    template <typename Call>
    bool Use(std::string& error, Call call)
    {
        return m_lender.Lend(error, call);
    }

    Lender m_lender;
};

// The one connection, to one caller at a time.
class OneConnection {
public:
    explicit OneConnection(std::unique_ptr<RecordStore> store) : m_store(std::move(store)) {}
    std::string Name() const { return m_store->Name(); }

    template <typename Call>
    bool Lend(std::string&, Call call)
    {
        std::lock_guard lock(m_mutex);
        return call(*m_store);
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<RecordStore> m_store;
};

// Idle connections, one taken by each call and given back after it; a new
// one opened when every one is lent.
class ConnectionPool {
public:
    explicit ConnectionPool(std::unique_ptr<RecordStore> store) : m_model(store.get()), m_name(store->Name())
    {
        m_idle.push_back(std::move(store));
    }
    std::string Name() const { return m_name; }

    template <typename Call>
    bool Lend(std::string& error, Call call)
    {
        std::unique_ptr<RecordStore> store = Take(error);
        if (!store) return false;
        const bool done = call(*store);
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(store));
        return done;
    }

private:
    std::unique_ptr<RecordStore> Take(std::string& error)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                std::unique_ptr<RecordStore> store = std::move(m_idle.back());
                m_idle.pop_back();
                return store;
            }
        }
        // The model may be lent meanwhile: opening another reads only what
        // it was opened with.
        return m_model->OpenAnother(error);
    }

    RecordStore* const m_model;  // the first connection, always given back
    const std::string m_name;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<RecordStore>> m_idle;
};

}  // namespace

std::unique_ptr<RecordStore> ShareOneConnection(std::unique_ptr<RecordStore> store)
{
    return std::make_unique<LendingStore<OneConnection>>(std::move(store));
}

std::unique_ptr<RecordStore> ConnectionPerWorker(std::unique_ptr<RecordStore> store)
{
    return std::make_unique<LendingStore<ConnectionPool>>(std::move(store));
}
