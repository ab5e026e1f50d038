/*
 * Signs the files that audit requests name, records the requests in the trail, and sums up the
 * result as one status-line text. ObtainSigningKey loads the station key and makes one only when
 * it is missing. RecordActions signs with the key given up front, or, for a kept copy, with a key
 * obtained at that moment. RecordedActionsText reports the outcomes. CActionRecorder::Record runs
 * this through RunInOrder, where JobOrder tickets make each job wait for every job taken before
 * it, then passes the text to tell.
 */
#include "app/action_records.h"

#include <QFileInfo>
#include <algorithm>

#include "recording/file_problem.h"
#include "session/kept_downloads.h"
#include "signing/file_signature.h"
#include "texts/own_texts.h"

SigningKey ObtainSigningKey(const QString& path) {
    SigningKey key;
    key.path = path;
    StationKeyPair pair;
    key.result = LoadStationKey(path, pair);
    if (key.result.problem == StationKeyProblem::kMissing) {
        key.result = CreateStationKey(path, false, pair);
        // When creation fails with kExists, made stays false and the reload below supplies the key
        // this process did not write.
        key.made = key.result.ok();
        // Another window or mvlog made one a moment ago: that one is used.
        if (key.result.problem == StationKeyProblem::kExists)
            key.result = LoadStationKey(path, pair);
    }
    // Only a usable result gets a pair; otherwise pair stays null and callers treat the key as
    // absent.
    if (key.result.ok()) key.pair = std::make_shared<const StationKeyPair>(pair);
    return key;
}

QString SigningKeyProblemText(const SigningKey& key) {
    // The home folder as "~": the line keeps more of the reason.
    const QString path = DisplayPath(key.path);
    // A lambda, so the read-failure reason is built only for kUnreadable.
    const auto system = [&key] { return FileFailureReason(key.result.status, FileAccess::kRead); };
    switch (key.result.problem) {
        case StationKeyProblem::kNone:
            break;
        case StationKeyProblem::kMissing:
            return LoadOwnText(OwnText::kKeyMissing).arg(path);
        case StationKeyProblem::kExists:
            return LoadOwnText(OwnText::kKeyExists).arg(path);
        case StationKeyProblem::kTooOpen:
            return LoadOwnText(OwnText::kKeyTooOpen).arg(path);
        case StationKeyProblem::kUnreadable:
            return LoadOwnText(OwnText::kKeyUnreadable).arg(path, system());
        case StationKeyProblem::kNotAKey:
            return LoadOwnText(OwnText::kKeyNotAKey).arg(path);
        case StationKeyProblem::kEncrypted:
            return LoadOwnText(OwnText::kKeyEncrypted).arg(path);
        case StationKeyProblem::kNoRandomness:
            return LoadOwnText(OwnText::kKeyNoRandomness);
        case StationKeyProblem::kWriteFailed:
            return LoadOwnText(OwnText::kKeyWriteFailed)
                .arg(path, FileFailureReason(key.result.status, FileAccess::kWrite));
    }
    return QString();
}

QString SigningKeyMadeText(const SigningKey& key) {
    // Empty for a key that was loaded rather than made, and for one that could not be made.
    if (!key.made || !key.pair) return QString();
    return LoadOwnText(OwnText::kStationKeyMade).arg(KeyIdText(key.pair->pub.id));
}

Signing SigningWith(const SigningKey* key) {
    // A null key gives a default Signing, with no key, no kept copy and no note, so the files stay
    // unsigned.
    if (!key) return {};
    return {key->pair, false, SigningKeyMadeText(*key)};
}

RecordedActions RecordActions(const std::vector<AuditRecord>& records, const Signing& signing) {
    RecordedActions done;
    done.records = records;
    done.keyMade = signing.keyMade;
    std::shared_ptr<const StationKeyPair> key = signing.key;
    // A kept copy ignores signing.key and obtains the station key now; when that fails, the pair
    // is null and the files are written unsigned.
    if (signing.keptCopy) {
        done.key = ObtainSigningKey(StationKeyPath());
        key = done.key->pair;
    }
    done.signing = key != nullptr;
    for (const AuditRecord& record : records)
        done.outcomes.push_back(
            RecordWrittenFile(record, record.file.isEmpty() ? nullptr : key.get()));
    return done;
}

QString RecordedActionsText(const RecordedActions& done) {
    QString text;
    if (done.key && !done.key->result.ok())
        text += LoadOwnText(OwnText::kKeptUnsigned).arg(SigningKeyProblemText(*done.key));
    // Starts from whether there was a key and drops on any unsigned outcome: with two files where
    // the second fails, one kNotSigned line is added and " (signed)" is left out.
    bool signedAll = done.signing;
    bool auditTold = false;
    for (std::size_t i = 0; i < done.outcomes.size(); ++i) {
        const WrittenFileOutcome& outcome = done.outcomes[i];
        const QString& file = done.records[i].file;
        if (!outcome.signature) {
            signedAll = false;
            text += LoadOwnText(OwnText::kNotSigned)
                        .arg(QFileInfo(SignaturePath(file)).fileName(),
                             FileFailureReason(outcome.signature, FileAccess::kWrite));
        }
        // The trail's reason is the same for every entry of one request: told once.
        if (!outcome.audit.result && !auditTold) {
            auditTold = true;
            text +=
                LoadOwnText(OwnText::kNotAudited).arg(DescribeArchiveResult(outcome.audit.result));
        }
    }
    const bool anyFile = std::any_of(done.records.begin(), done.records.end(),
                                     [](const AuditRecord& r) { return !r.file.isEmpty(); });
    if (signedAll && anyFile) text += LoadOwnText(OwnText::kSigned);
    // A key made is news of its own, after what it signed.
    text += done.keyMade;
    if (done.key) text += SigningKeyMadeText(*done.key);
    return text;
}

quint64 JobOrder::Take() {
    std::lock_guard lock(m_mutex);
    return m_taken++;
}

void JobOrder::WaitFor(quint64 ticket) {
    std::unique_lock lock(m_mutex);
    // Blocks until every earlier ticket is served, so each job must call Served exactly once or
    // all later jobs wait forever.
    m_turn.wait(lock, [&] { return m_served == ticket; });
}

void JobOrder::Served() {
    std::lock_guard lock(m_mutex);
    ++m_served;
    // All waiters are woken because each waits for a different ticket, and only the one equal to
    // m_served goes on.
    m_turn.notify_all();
}

CActionRecorder::CActionRecorder(QObject* receiver, std::function<void(const QString&)> tell)
    : m_receiver(receiver), m_tell(std::move(tell)), m_order(std::make_shared<JobOrder>()) {}

void CActionRecorder::Record(std::vector<AuditRecord> records, Signing signing) {
    // The work runs off the window's thread, so it owns moved copies of the records and signing;
    // the done callback runs back on the window's thread.
    RunInOrder([records = std::move(records),
                signing = std::move(signing)] { return RecordActions(records, signing); },
               [this](const RecordedActions& done) {
                   const QString text = RecordedActionsText(done);
                   if (!text.isEmpty() && m_tell) m_tell(text);
               });
}
