#pragma once

#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "archive/audit_trail.h"
#include "platform/off_thread.h"
#include "signing/station_key.h"

// What the window signs and what it records in the audit trail, done off its thread, and what
// its status line says of it. Widget-free.

// The station key for signing: loaded, or made where there is none yet. Blocking.
struct SigningKey {
    QString path;
    StationKeyResult result;                     // why there is no usable key
    bool made = false;                           // made just now
    std::shared_ptr<const StationKeyPair> pair;  // when result.ok()
};
SigningKey ObtainSigningKey(const QString& path);

// Why the key cannot sign, in the language shown.
QString SigningKeyProblemText(const SigningKey& key);
// " A station key was made ..." when it was made just now; empty otherwise.
QString SigningKeyMadeText(const SigningKey& key);

// How the files the actions name are signed: not at all, with a key loaded before they were
// written, or (a kept download, which is kept whatever happens) with the station key as it can
// be loaded or made then, unsigned without a usable one. keyMade (SigningKeyMadeText) is told
// after what became of them.
struct Signing {
    std::shared_ptr<const StationKeyPair> key;
    bool keptCopy = false;
    QString keyMade;
};
// Signing with a key obtained before the files were written; none without one.
Signing SigningWith(const SigningKey* key);

struct RecordedActions {
    std::optional<SigningKey> key;  // loaded or made for a kept copy
    std::vector<AuditRecord> records;
    std::vector<WrittenFileOutcome> outcomes;  // one per record
    bool signing = false;                      // a key signed the files named
    QString keyMade;                           // as the request told it
};

// Records each action in the trail in turn, signing the file it names where asked. Blocking.
RecordedActions RecordActions(const std::vector<AuditRecord>& records, const Signing& signing);

// What the status line adds after the action's own words: a key made, a copy kept unsigned, a
// signature or an entry that could not be written, else " (signed)" for files signed; empty
// when there is nothing to say.
QString RecordedActionsText(const RecordedActions& done);

// Tickets served in the order taken: each job's thread waits for the one before it.
class JobOrder {
  public:
    quint64 Take();
    void WaitFor(quint64 ticket);
    void Served();

  private:
    std::mutex m_mutex;
    std::condition_variable m_turn;
    quint64 m_taken = 0;
    quint64 m_served = 0;
};

// The window's one way into the audit trail: the actions asked for are recorded off its
// thread, in the order asked (a thread per request, each waiting for the one before, so none is
// lost when the window closes: they are joined with the application), and what the status line
// should add is handed to `tell` on the window's thread, unless the receiver is gone by then.
class CActionRecorder {
  public:
    CActionRecorder(QObject* receiver, std::function<void(const QString&)> tell);

    void Record(std::vector<AuditRecord> records, Signing signing = {});
    void Record(const AuditRecord& record, Signing signing = {}) {
        Record(std::vector<AuditRecord>{record}, std::move(signing));
    }

    // Other work that leaves entries of its own (an import into the archive), after every
    // request made before it; done gets its result on the window's thread.
    template <typename Work, typename Done>
    void RunInOrder(Work work, Done done) {
        const quint64 ticket = m_order->Take();
        ++m_pending;
        RunOffThread(
            m_receiver,
            [order = m_order, ticket, work = std::move(work)]() mutable {
                order->WaitFor(ticket);
                auto result = work();
                order->Served();
                return result;
            },
            [this, done = std::move(done)](auto&& result) mutable {
                --m_pending;
                done(result);
            });
    }

    // Requests whose outcome has not been handed back yet.
    int Pending() const { return m_pending; }

  private:
    QObject* m_receiver;
    std::function<void(const QString&)> m_tell;
    std::shared_ptr<JobOrder> m_order;
    int m_pending = 0;
};
