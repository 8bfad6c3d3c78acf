// Call notes: every refresh reads the unit's COMMENT.LOG onto its rows; Update Notes appends the
// edited notes to it, in the unit's folder of the local archive or on the unit over FTP.

#include <QApplication>
#include <QFile>
#include <QStatusBar>
#include <QStringList>

#include <algorithm>

#include "controls/message_pump.h"
#include "mainwnd/call_log_part.h"
#include "mainwnd/child_view.h"
#include "mainwnd/comment_log.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/units_part.h"
#include "platform/atomic_file.h"
#include "platform/setting_keys.h"
#include "platform/strings.h"
#include "platform/sync.h"

namespace {

constexpr uint32_t kIconStop = 0x10;
constexpr uint32_t kIconWarning = 0x30;
constexpr uint32_t kIconInformation = 0x40;
// Waiting messages are dispatched before every this many lines.
constexpr int kPumpEvery = 102;

QString LocalCommentFolder(QString folder) {
    while (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))) folder.chop(1);
    return folder + QStringLiteral("/COMMENT");
}

// A channel as the progress text names it; 0 for all channels.
QString ChannelLabel(int channel) {
    if (channel < 0) return QStringLiteral("0");
    return channel < 32 ? QString::number(channel + 1) : QString(QChar(channel + 33));
}

// What a reading of COMMENT.LOG left out, one trace line each.
QStringList ReadingTrace(const QString& path, const talvo::LineFileReader& reader, int skipped) {
    QStringList lines;
    if (skipped > 0)
        lines << QStringLiteral(
                     "Notes: %1 line(s) of \"%2\" skipped (malformed, another channel, "
                     "or enciphered with a key not at hand)\n")
                     .arg(skipped)
                     .arg(path);
    if (reader.longLines() > 0)
        lines << QStringLiteral("Notes: %1 line(s) of \"%2\" longer than %3 bytes skipped\n")
                     .arg(reader.longLines())
                     .arg(path)
                     .arg(kMaxCommentLine);
    if (reader.cut())
        lines << QStringLiteral("Notes: \"%1\" is longer than %2 MB: the rest was not read\n")
                     .arg(path)
                     .arg(kMaxCommentFile >> 20);
    if (reader.failed())
        lines << QStringLiteral("Notes: \"%1\" cannot be read to its end\n").arg(path);
    return lines;
}

}  // namespace

void CCallLogPart::registerNotesCommands() {
    m_frame.Commands().add(
        ID_UPDATE_NOTES,
        [this] {
            // Each unit's notes lose their marks as they are written; the flag goes when every
            // unit's went.
            if (UploadAllComments()) return;
            bool left = false;
            for (int unit = 0; unit < m_frame.Units().GetUnitCount() && !left; ++unit) {
                const CMyGridCtrl* grid =
                    m_frame.LogView() ? m_frame.LogView()->UnitGrid(unit) : nullptr;
                left = grid && !grid->EditedNotes().empty();
            }
            m_bNotesEdited = left;
        },
        [this] { return m_bNotesEdited && m_frame.m_nRefreshDepth == 0; });
}

// ---------------------------------------------------------------------------------------------
// Reading

void CCallLogPart::RefreshComments(int unit, int channel, bool local, int kind) {
    CMyGridCtrl* grid = m_frame.LogView() ? m_frame.LogView()->UnitGrid(unit) : nullptr;
    if (!m_frame.Units().validUnit(unit) || !grid) return;
    QString path;
    if (local) {
        QString folder;
        if (!m_frame.Units().GetUnitLocalPath(unit, &folder)) return;
        path = LocalCommentFolder(folder) + QStringLiteral("/COMMENT.LOG");
    } else {
        FtpFileRequest request;
        if (!unitFileRequest(unit, QStringLiteral("/COMMENT/COMMENT.LOG"), kind,
                             QStringLiteral("COMMENTD%1.tmp").arg(unit + 1), &request))
            return;
        path = request.m_strLocalPath;
        // A unit without notes has no file: nothing to read, nothing to say, no failed transfer.
        request.m_bMayBeMissing = true;
        if (!downloadUnitFile(request)) return;
    }
    // COMMENT.LOG is outside data: a regular file only (a FIFO would hold the window for good,
    // a link to a device never end), read in pieces up to kMaxCommentFile, lines past the cap
    // dropped as they stream by.
    talvo::LineFileReader reader(kMaxCommentLine + 1, kMaxCommentFile);  // + 1: the CR
    const talvo::LineFileReader::Opened opened = reader.open(path.toStdString());
    if (!local) QFile::remove(path);  // an open file reads on after its name is gone
    if (opened == talvo::LineFileReader::Opened::NotRegular)
        m_frame.TraceLog(
            3, QStringLiteral("Notes: \"%1\" is not a regular file: not read\n").arg(path));
    else if (opened == talvo::LineFileReader::Opened::Failed)
        m_frame.TraceLog(3, QStringLiteral("Notes: \"%1\" cannot be read\n").arg(path));
    if (opened != talvo::LineFileReader::Opened::Ok) return;

    const QString name = m_frame.Units().GetUnitName(unit);
    const int channels = m_frame.Units().GetUnitChannels(unit);
    IFrameUnitLink* link = m_frame.Units().GetUnitConnection(unit);
    NoteKey key{};
    const bool haveKey = link && link->GetNoteKey(&key);
    const int64_t whole = std::max<int64_t>(1, std::min(reader.fileSize(), kMaxCommentFile));
    std::vector<std::pair<std::string, QString>> notes;
    int skipped = 0, lines = 0;
    std::string_view line;
    while (!m_frame.m_bExitPending && !g_bAppClosing && reader.next(&line)) {
        if (lines % kPumpEvery == 0 && lines > 0) {
            PumpMessages();
            m_frame.statusBar()->showMessage(
                QStringLiteral("Refresh comment: %1 ch%2 (%3%)")
                    .arg(name, ChannelLabel(channel))
                    .arg(int(std::min<int64_t>(100, reader.consumed() * 100 / whole))));
        }
        ++lines;
        if (line.find_first_not_of("\r ") == std::string_view::npos) continue;
        CommentLine parsed;
        if (!ParseCommentLine(line, &parsed) || parsed.channel >= channels ||
            (channel >= 0 && parsed.channel != channel)) {
            ++skipped;
            continue;
        }
        std::string text = parsed.note;
        if (parsed.enciphered && (!haveKey || !DecodeComment(key, parsed.note, &text))) {
            ++skipped;
            continue;
        }
        notes.emplace_back(std::move(parsed.path),
                           NoteWithoutControls(QString::fromStdString(text)));
    }
    grid->ApplyComments(notes);
    for (const QString& trace : ReadingTrace(path, reader, skipped)) m_frame.TraceLog(3, trace);
    m_frame.statusBar()->showMessage(
        QStringLiteral("Refresh comment: %1 ch%2 (100%)").arg(name, ChannelLabel(channel)));
}

// ---------------------------------------------------------------------------------------------
// Writing

bool CCallLogPart::commentLines(int unit, const std::vector<CMyGridCtrl::EditedNote>& notes,
                                std::string* data) {
    const bool encipher = m_host->GetSetting(SettingKey::CommentCrypt) != 0;
    NoteKey key{};
    IFrameUnitLink* link = m_frame.Units().GetUnitConnection(unit);
    const bool haveKey = encipher && link && link->GetNoteKey(&key);
    int plainForLackOfKey = 0;
    for (const CMyGridCtrl::EditedNote& n : notes) {
        const std::string note = n.note.toStdString();
        if (haveKey) {
            *data += CommentLineText(n.channel, n.path, true, EncodeComment(key, note));
        } else {
            plainForLackOfKey += encipher ? 1 : 0;
            *data += CommentLineText(n.channel, n.path, false, note);
        }
    }
    if (plainForLackOfKey > 0) {
        // Never marked enciphered while in clear: without the unit's key the notes go plain,
        // and the operator hears of it.
        m_host->MessageBox(
            QStringLiteral("%1 note(s) of \"%2\" were written without enciphering: the unit has "
                           "not told its key (connect it once to let it).")
                .arg(plainForLackOfKey)
                .arg(m_frame.Units().GetUnitName(unit)),
            m_host->GetAppTitle(), kIconWarning);
    }
    return true;
}

QString CCallLogPart::notesOwner(int unit) const {
    return QStringLiteral("\"%1\" (%2)")
        .arg(m_frame.Units().GetUnitName(unit), m_frame.Units().GetUnitAddress(unit));
}

void CCallLogPart::notesNotSentBox(int unit, const QString& reason) {
    m_host->MessageBox(
        CMainFrame::tr("The notes of %1 were not sent to the unit: %2\nThey stay marked for "
                       "Update Notes.")
            .arg(notesOwner(unit), reason),
        m_host->GetAppTitle(), kIconStop);
}

bool CCallLogPart::appendLocalComments(int unit, std::string data) {
    QString folder;
    if (!m_frame.Units().GetUnitLocalPath(unit, &folder)) return true;
    const CommentLogWrite w = AppendCommentLog(folder.toStdString(), data);
    if (!w.written) {
        const QString reason = QString::fromStdString(w.reason);
        m_host->MessageBox(
            CMainFrame::tr("The notes of %1 were not written to \"%2\": %3.\nThey stay "
                           "marked for Update Notes.")
                .arg(notesOwner(unit), QString::fromStdString(w.file),
                     w.systemReason ? reason : talvo::translated(reason)),
            m_host->GetAppTitle(), kIconStop);
        return true;
    }
    // Kept here and not on the unit: said once a run for each unit, so that nobody takes the
    // unit to hold them.
    if (!m_notesKeptLocallyTold.contains(unit)) {
        m_notesKeptLocallyTold.insert(unit);
        m_host->MessageBox(
            CMainFrame::tr(
                "The notes of %1 were kept in the local copy \"%2\" and not sent to the unit.")
                .arg(notesOwner(unit), QString::fromStdString(w.file)),
            m_host->GetAppTitle(), kIconInformation);
    }
    return false;
}

bool CCallLogPart::uploadUnitComments(int unit, std::string data) {
    // On the unit: the lines are appended there (never a whole new file), after a line end that
    // closes whatever an upload cut off before.
    data.insert(0, "\r\n");
    FtpFileRequest request;
    if (!unitFileRequest(unit, QStringLiteral("/COMMENT/COMMENT.LOG"), talvo::kStorageKindLog,
                         QStringLiteral("COMMENTU%1.tmp").arg(unit + 1), &request))
        return true;
    std::string error;
    if (!talvo::writeFileAtomically(request.m_strLocalPath.toStdString(), data, 0600, &error)) {
        notesNotSentBox(unit, QString::fromStdString(error));
        return true;
    }
    request.m_bAppend = true;
    // The box names the unit as the operator knows it, not the path on its storage.
    CTransferPart& transfers = m_frame.Transfers();
    transfers.BeginUpload(request.m_strLocalPath, true);
    transfers.QueueUpload(request);
    if (!waitUpload()) return true;
    if (transfers.UploadFailed()) notesNotSentBox(unit, transfers.UploadError());
    return transfers.UploadFailed();
}

bool CCallLogPart::UploadComments(int unit) {
    if (!m_frame.Units().validUnit(unit)) return false;
    CMyGridCtrl* grid = m_frame.LogView() ? m_frame.LogView()->UnitGrid(unit) : nullptr;
    if (!grid) return true;
    const std::vector<CMyGridCtrl::EditedNote> notes = grid->EditedNotes();
    if (notes.empty()) return false;
    const bool online =
        m_frame.Units().IsUnitMonitored(unit) || m_host->GetSetting(SettingKey::LogLoadMode) == 1;
    const bool local = !online && m_frame.Units().UseUnitLocalLog(unit);
    if (!online && !local) {
        // Nowhere to write them: they keep their marks and the operator is told.
        m_notesNotWritten << notesOwner(unit);
        return true;
    }
    std::string data;
    if (!commentLines(unit, notes, &data)) return true;
    if (data.empty()) return false;
    const bool failed = local ? appendLocalComments(unit, std::move(data))
                              : uploadUnitComments(unit, std::move(data));
    // Written: these notes lose their marks now, so that a retry after a later unit's failure
    // does not append them twice. A note changed meanwhile keeps its mark.
    if (!failed) grid->CommitNotes(notes);
    return failed;
}

bool CCallLogPart::UploadAllComments() {
    m_notesNotWritten.clear();
    bool failed = false;
    for (int unit = 0; unit < m_frame.Units().GetUnitCount(); ++unit) {
        const qsizetype unreachable = m_notesNotWritten.size();
        if (!UploadComments(unit)) continue;
        failed = true;
        // A file or transfer error stops here (its box was shown); an unreachable unit does not.
        if (m_notesNotWritten.size() == unreachable) break;
    }
    if (!m_notesNotWritten.isEmpty()) {
        m_host->MessageBox(
            QStringLiteral("The notes of %1 were not written: the unit is neither connected nor "
                           "read from a local copy.\nThey stay marked for Update Notes.")
                .arg(m_notesNotWritten.join(QStringLiteral(", "))),
            m_host->GetAppTitle(), kIconWarning);
    }
    return failed;
}

bool CCallLogPart::waitUpload() {
    if (!m_frame.m_logWait) m_frame.m_logWait = std::make_unique<talvo::Event>(true, false);
    ++m_frame.m_nRefreshDepth;
    CTransferPart& transfers = m_frame.Transfers();
    while (transfers.IsUploadPending() && !m_frame.m_bExitPending) {
        m_frame.m_logWait->reset();
        if (!transfers.IsUploadPending() || m_frame.m_bExitPending) break;
        if (WaitWithMessageLoopEx(m_frame.m_logWait.get(), m_frame.m_nLogWaitLimitMs, nullptr,
                                  nullptr) == 0) {
            m_frame.TraceFtp(3, QStringLiteral("Update Notes: the upload did not end in time\n"));
            transfers.AbandonUpload(CMainFrame::tr("the upload did not end in time"));
            break;
        }
        if (g_bAppClosing) break;
    }
    --m_frame.m_nRefreshDepth;
    if (m_frame.m_bExitPending && m_frame.m_nRefreshDepth == 0) {
        m_frame.m_bExitPending = false;
        m_frame.OnExit();
        return false;
    }
    return !transfers.IsUploadPending() && !g_bAppClosing;
}
