/*
 * Holds the station window's wording as UTF-8 character arrays, grouped by the part of the window
 * that shows them. The code turns them into QString and fills the numbered places, so the number
 * and order of the places in a text is a contract with the call that fills it. Some texts are
 * whole messages, while others are pieces set beside a symbol, a reason or a name.
 */
#pragma once
// Every text the station window shows, in the settings dialog's style:
// Japanese, its own punctuation, each defined here once. %1, %2 are filled
// in with QString::arg.

// The window's title; a second start looks for it.
inline constexpr char kStationCaptionLead[] = "ユニットセッタ　書込みステーション　Ver. ";
// The name under which a running station is found in its session.
inline constexpr char kStationInstanceName[] = "TR-8000 UnitSetter Station";

// --- the first page --------------------------------------------------------
inline constexpr char kSetupHeading[] = "書込みの設定";
inline constexpr char kOrderFileLabel[] = "プロパティファイル";
inline constexpr char kBrowseText[] = "参照...";
inline constexpr char kItemsLabel[] = "書込む項目";
// Stands for the order's allItems flag, which makes the list of single items irrelevant.
inline constexpr char kAllItemsText[] = "全項目を書込む";
inline constexpr char kItemColumnCaption[] = "項目";
inline constexpr char kItemColumnKey[] = "キー";
inline constexpr char kSetValuesLabel[] = "指定値";
inline constexpr char kPlanLabel[] = "ユニットごとの値（計画）";
inline constexpr char kNoPlanText[] = "計画なし";
inline constexpr char kPlanFileText[] = "計画ファイル（CSV）";
inline constexpr char kStoredPlanText[] = "記録にある計画";
inline constexpr char kRefreshPlansText[] = "一覧を更新";
// One field takes either form; the window later tells them apart with IsPostgresUri.
inline constexpr char kRecordLabel[] = "記録（ファイル、または postgresql:// のURI）";
inline constexpr char kLabelsLabel[] = "ラベル";
inline constexpr char kNoLabelsText[] = "印刷しない";
inline constexpr char kPrinterText[] = "プリンタ";
inline constexpr char kPdfFolderText[] = "PDFファイル（保存先フォルダ）";
inline constexpr char kLabelWidthLabel[] = "ラベルの幅 (mm)";
inline constexpr char kLabelHeightLabel[] = "ラベルの高さ (mm)";
inline constexpr char kOperatorLabel[] = "作業者";
inline constexpr char kStationNameLabel[] = "ステーション名";
inline constexpr char kParallelLabel[] = "同時に書込む台数";
// The choice for no limit, which the settings hold as maxAtOnce 0.
inline constexpr char kAllAtOnceText[] = "すべて";
inline constexpr char kCheckButtonText[] = "設定を確認";
inline constexpr char kStartButtonText[] = "書込み開始";
inline constexpr char kCheckResultLabel[] = "確認の結果";
inline constexpr char kCheckingText[] = "設定を確認しています...";
inline constexpr char kCheckPassedText[] = "設定に問題はありません。";
// As the text above, with a place for the number of plan rows.
inline constexpr char kCheckPassedRowsText[] = "設定に問題はありません。計画の行数: %1";
inline constexpr char kCheckFailedText[] = "設定に誤りがあります。";
// From here to the folder text, each message names the one choice still to be made on the first
// page.
inline constexpr char kNoOrderFileText[] = "プロパティファイルを選んでください。";
inline constexpr char kNoItemsText[] = "書込む項目を選んでください。";
inline constexpr char kNoPlanFileText[] = "計画ファイルを選んでください。";
inline constexpr char kNoStoredPlanText[] = "記録にある計画を選んでください。";
inline constexpr char kNoPrinterText[] = "ラベルのプリンタを選んでください。";
inline constexpr char kNoPdfFolderText[] = "ラベルの保存先フォルダを選んでください。";
inline constexpr char kStartFailedText[] = "書込みを開始できません。";
// Names both variables because the default place of the record depends on them; without either,
// the operator has to name a file.
inline constexpr char kNoRecordPlaceText[] =
    "記録の場所がありません。記録のファイルを指定してください（XDG_DATA_HOME も HOME もありません）。";
inline constexpr char kStationNoRecordText[] = "記録がありません。";
inline constexpr char kStationRecordUnopenedText[] = "記録を開けません。";
inline constexpr char kPlansUnreadText[] = "記録にある計画を読めません。";
// Pairs of caption and patterns parted by a bar, with semicolons between patterns and a double bar
// at the end. Here the first pair offers three extensions and the second every file.
inline constexpr char kPropertyFileFilter[] =
    "プロパティファイル (*.txt;*.s19;*.mot)|*.txt;*.s19;*.mot|すべてのファイル (*.*)|*.*||";
inline constexpr char kPlanFileFilter[] = "計画ファイル (*.csv)|*.csv|すべてのファイル (*.*)|*.*||";
inline constexpr char kRecordFileFilter[] = "記録 (*.db)|*.db|すべてのファイル (*.*)|*.*||";

// --- the running station ---------------------------------------------------
inline constexpr char kSummaryFileText[] = "ファイル: %1";
inline constexpr char kSummaryItemsText[] = "項目: %1";
// Fills the place in the text above when the order covers all items, instead of a list of keys.
inline constexpr char kSummaryAllItemsText[] = "全項目";
inline constexpr char kSummarySetText[] = "指定値: %1";
inline constexpr char kSummaryPlanText[] = "計画: %1";
inline constexpr char kSummaryRecordText[] = "記録: %1";
inline constexpr char kSummaryLabelsText[] = "ラベル: %1";
// Operator first, station second: ShowSummary passes them in that order.
inline constexpr char kSummaryOperatorText[] = "作業者: %1　ステーション: %2";
inline constexpr char kLabelsOffText[] = "印刷しない";
// %1 is the printer, %2 the width and %3 the height. LabelsText fills this and the PDF text alike,
// so both need the same three places.
inline constexpr char kLabelsPrinterText[] = "プリンタ %1 (%2 × %3 mm)";
inline constexpr char kLabelsPdfText[] = "PDF %1 (%2 × %3 mm)";
inline constexpr char kStopButtonText[] = "書込み停止";
inline constexpr char kBackButtonText[] = "設定に戻る";
inline constexpr char kTabsLabel[] = "ユニットと記録";
inline constexpr char kUnitsTabText[] = "ユニット";
inline constexpr char kRecordTabText[] = "記録";
inline constexpr char kWaitingForUnitsText[] = "ユニットを接続してください。";
// Shown by Stop while units are still in hand; the closing text below takes its place once the
// window has been asked to close.
inline constexpr char kStoppingText[] = "書込み中のユニットの終了を待っています...";
inline constexpr char kClosingText[] = "書込み中のユニットの終了を待っています。終了後にウィンドウを閉じます。";
inline constexpr char kStationStoppedText[] = "書込みを停止しました。";
// ShowStatus gets this with a space and the storing problem after it, so it has to read as a full
// sentence alone.
inline constexpr char kAttemptKeptText[] = "記録に保存できません。記録に接続でき次第保存します。";
inline constexpr char kKeptAttemptStoredText[] = "保存できなかった書込みを記録に保存しました:";
inline constexpr char kAttemptsUnstoredText[] = "記録に保存できない書込みがあります:";
// Shown by Finished when watched is false; the run has already ended by then, hence the past
// tense.
inline constexpr char kWatchFailedText[] = "ユニットの接続を監視できません。書込みを停止しました。";
// %1 is the scanned plan name. The question comes up only while units are being served; with none
// in hand the switch happens without asking.
inline constexpr char kSwitchPlanQuestion[] =
    "計画「%1」に切り替えますか？\n書込み中のユニットの終了を待ってから切り替えます。";
inline constexpr char kPlanSwitchedText[] = "計画「%1」に切り替えました。";
inline constexpr char kPlanSwitchFailedText[] = "計画「%1」に切り替えられません。";

// --- a unit's tile ---------------------------------------------------------
inline constexpr char kPortText[] = "ポート %1";
inline constexpr char kTileNoSerialText[] = "（シリアル番号なし）";
inline constexpr char kRowText[] = "行 %1";
inline constexpr char kStateWaitingText[] = "待機中";
inline constexpr char kStateClaimedText[] = "開始";
inline constexpr char kStateReadingText[] = "読込み中";
// Pieces written, then pieces in all: 3 of 12 reads 書込み中 3/12.
inline constexpr char kStateWritingText[] = "書込み中 %1/%2";
inline constexpr char kStateVerifyingText[] = "照合中";
inline constexpr char kStateOkText[] = "完了";
inline constexpr char kStateFailedText[] = "失敗";
// Says that nothing was written rather than that something failed, which keeps a refused unit
// apart from the failed state above.
inline constexpr char kStateRefusedText[] = "書込みなし";
inline constexpr char kUnpluggedText[] = "（取り外し済み）";
// Why a unit was not written, or not as written.
inline constexpr char kReasonRowTakenText[] = "計画の行は他のユニットに使われました。";
// This text and the next four also tell the operator that nothing was written. The ones after them
// do not say so, since by then a write may have been tried; keep that difference when adding a
// reason.
inline constexpr char kReasonNoRowLeftText[] = "計画に残りの行がありません。書込みはしていません。";
inline constexpr char kReasonHeldText[] = "他のプログラムがユニットを使用中です。書込みはしていません。";
inline constexpr char kReasonRefusedText[] = "書込みはしていません。";
inline constexpr char kReasonUnusableText[] = "書込む項目がユニットの種類に合いません。書込みはしていません。";
inline constexpr char kReasonRejectedText[] = "書込む値に誤りがあります。書込みはしていません。";
// The unit could be read back but differs; the next text is for a unit that could not be read back
// at all.
inline constexpr char kReasonMismatchText[] = "読み戻した値が書込んだ値と違います。";
inline constexpr char kReasonReadBackFailedText[] = "書込み後にユニットを読み戻せません。";
inline constexpr char kReasonReadFailedText[] = "ユニットを読込めません。";
inline constexpr char kReasonWriteFailedText[] = "ユニットに書込めません。";
// Full-width brackets set around a reason's detail; the opening and closing ones go together.
inline constexpr char kReasonDetailOpen[] = "（";
inline constexpr char kReasonDetailClose[] = "）";
inline constexpr char kReprintText[] = "ラベル再印刷";
// The cause from the printing call follows after a space.
inline constexpr char kLabelFailedText[] = "ラベルを印刷できません。";
// The symbols beside a state, so that it reads without its colour: ○ pass,
// × fail, △ caution, as Japanese forms mark them.
inline constexpr char kOkSymbol[] = "○";
inline constexpr char kFailedSymbol[] = "×";
inline constexpr char kRefusedSymbol[] = "△";
// Work in progress and idle have no mark on Japanese forms; SymbolOf falls back to the idle one.
inline constexpr char kWorkingSymbol[] = "▶";
inline constexpr char kIdleSymbol[] = "・";

// --- the line's state ------------------------------------------------------
inline constexpr char kLineLabel[] = "ラインの状況";
// These three captions use the same words as the tiles' end states, so that a count can be matched
// to its tiles; change them together.
inline constexpr char kOkCountText[] = "完了";
inline constexpr char kFailedCountText[] = "失敗";
inline constexpr char kRefusedCountText[] = "書込みなし";
// Rows used, rows in all and rows left each have a place of their own; nothing is subtracted here.
inline constexpr char kRowsText[] = "計画: 使用 %1 / %2 行、残り %3 行";
inline constexpr char kNoPlanRowsText[] = "計画なし";
// The ten minutes are written into the wording, so this text and the next must change along with
// the span LineRate measures.
inline constexpr char kRateText[] = "直近10分: 毎時 %1 台";
inline constexpr char kNoRateText[] = "直近10分: －";
inline constexpr char kPlanEndsText[] = "計画の終了予定: %1";
// Filled only for a PostgreSQL record, the kind several stations can share; RefreshLine works out
// the number.
inline constexpr char kOtherStationsText[] = "開始後に他のステーションが使用: %1 行";
inline constexpr char kRecentFailuresLabel[] = "最近の失敗";
inline constexpr char kFailureLineText[] = "%1　%2　%3: %4";

// --- the record ------------------------------------------------------------
inline constexpr char kSerialFilterLabel[] = "シリアル番号";
inline constexpr char kRefreshText[] = "表示を更新";
inline constexpr char kExportCsvText[] = "CSVに出力...";
inline constexpr char kOpenAttemptText[] = "詳細...";
inline constexpr char kColumnTime[] = "時刻";
inline constexpr char kColumnStation[] = "ステーション";
inline constexpr char kColumnOperator[] = "作業者";
inline constexpr char kColumnSerial[] = "シリアル番号";
inline constexpr char kColumnPort[] = "ポート";
inline constexpr char kColumnRow[] = "行";
inline constexpr char kColumnValues[] = "値";
inline constexpr char kColumnOutcome[] = "結果";
inline constexpr char kRecordUnreadText[] = "記録を読めません。";
// Unlike the filters of the first page, this one has a single pair and offers no entry for all
// files.
inline constexpr char kCsvFilter[] = "CSVファイル (*.csv)|*.csv||";
inline constexpr char kCsvSavedText[] = "CSVファイルに出力しました。";
inline constexpr char kCsvFailedText[] = "CSVファイルに出力できません。";
inline constexpr char kAttemptCaption[] = "書込みの詳細";
inline constexpr char kAttemptValuesLabel[] = "書込んだ値";
// Promises bold for changed bytes, so the marking in the detail view and this wording have to stay
// in step.
inline constexpr char kAttemptBlocksLabel[] = "書込み前と読み戻したプロパティ（変わったバイトは太字）";
inline constexpr char kAttemptBeforeColumn[] = "書込み前";
inline constexpr char kAttemptAfterColumn[] = "読み戻し";
// Stands where a property has no bytes to show on one side.
inline constexpr char kAttemptNoBlockText[] = "（なし）";
inline constexpr char kAttemptVerificationText[] = "照合: %1";
inline constexpr char kAttemptDetailText[] = "理由: %1";
inline constexpr char kCloseText[] = "閉じる";
