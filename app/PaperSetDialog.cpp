/*
 * A modal three-page setup dialog: choose an answer card, set question-type ranges and the
 * standard answers, and optionally fill a student roster. Every page edits the shared ExamTables
 * through TableModel grids, and RefreshGrids re-reads all three models and the totals after each
 * change. The constructor installs the OpenTypeRanges, OpenImportAnswers and OpenQuestionNumbers
 * hooks; LoadTemplate, TemplateText and Applied are std::function members left for the owner to
 * set. Closing, whether by button, Escape or "完成", goes through CloseRequested, which checks the
 * setup, applies it, and uses pageGuard_ to refuse the close that a page change can set off.
 */
#include "app/PaperSetDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <random>

#include "analysis/QuestionNumbers.h"
#include "app/ImportAnswerDialog.h"
#include "app/PictureViews.h"
#include "app/QuestionNoDialog.h"
#include "app/TypeRangeDialog.h"
#include "app/QtPrompt.h"
#include "app/TableModel.h"
#include "common/DecimalText.h"
#include "common/PathText.h"
#include "imaging/BmpFile.h"
#include "imaging/IntBmp.h"
#include "settings/Cfg.h"
#include "setup/AnswerKey.h"
#include "setup/RecentFiles.h"
#include "setup/TypeRanges.h"
#include "setup/Roster.h"

namespace fs = std::filesystem;

namespace kestrelo::app {

namespace {


// The question count of each card comes from the digits in its caption, through DigitsOf; for
// example "A类-标准45题卡(荐)" gives 45.
const char* const kFamilyA[] = {"A类-标准30题卡",   "A类-标准45题卡(荐)",   "A类-标准60题卡",
                                "A类-标准75题卡",   "A类-无考号30题卡",     "A类-无考号45题卡(荐)",
                                "A类-无考号60题卡", "A类-无考号75题卡"};
const char* const kFamilyB[] = {"B类-标准40题卡",   "B类-标准60题卡",   "B类-标准80题卡",
                                "B类-标准100题卡",  "B类-无考号40题卡", "B类-无考号60题卡",
                                "B类-无考号80题卡", "B类-无考号100题卡"};
// This entry has no digits and is handled by ChooseFilledSample, which fixes the count at 45.
constexpr const char* kFilledSample = "填涂好的测试答题卡(***)";
constexpr const char* kFilledPicture = "已填涂测试卡";
// The filled sample reuses this card's template and count, but shows the kFilledPicture picture.
constexpr const char* kSampleCard = "A类-标准45题卡(荐)";
// Clicks on this entry are ignored by the tree's click handler.
constexpr const char* kContactUs = "联系我们";

// Joins every digit in the caption, wherever it appears. For example, "B类-无考号100题卡" gives "100",
// which becomes 100; a caption with no digits returns fallback.
int DigitsOf(const std::string& caption, int fallback) {
  std::string digits;
  for (char c : caption) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits.empty() ? fallback : std::stoi(digits);
}

// Strips only spaces and tabs. An all-blank string gives an empty result; otherwise both ends are
// found, so b - a + 1 is the kept length.
std::string Trimmed(std::string s) {
  const auto a = s.find_first_not_of(" \t");
  const auto b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

TfrmPaperSet::TfrmPaperSet(ExamTables& exam, ReadingTables reading, const ProgramFolder& program,
                           Prompt& prompt, QWidget* parent)
    : QDialog(parent), exam_(exam), reading_(reading), program_(program), prompt_(prompt) {
  setWindowTitle("设置");
  setModal(true);
  auto* v = new QVBoxLayout(this);
  pages_ = new QTabWidget;
  // The tab order is relied on elsewhere: index 0 is the card page and index 2 the roster page
  // (PageChanged, showEvent).
  pages_->addTab(BuildCardPage(), "1、选择所用的答题卡");
  pages_->addTab(BuildKeyPage(), "2、设置题型及标准答案");
  pages_->addTab(BuildRosterPage(), "3、设置考生名册(可选)");
  connect(pages_, &QTabWidget::currentChanged, this, [this](int i) { PageChanged(i); });
  v->addWidget(pages_, 1);

  auto* buttons = new QHBoxLayout;
  bitBtn1_ = new QPushButton("复制(打印)答题卡");
  connect(bitBtn1_, &QPushButton::clicked, this, [this] { CopyCard(false); });
  auto* pdf = new QPushButton("打开打印版(PDF)");
  pdf->setToolTip("用系统的PDF阅读器打开这张答题卡的打印版，按原尺寸打印");
  connect(pdf, &QPushButton::clicked, this, [this] {
    // The printable version is looked up as Cards/<CardName>.pdf under the program root; it also
    // asks for a card when CardName is empty.
    const fs::path file = program_.Root() / "Cards" / Utf8Path(exam_.CardName + ".pdf");
    if (exam_.CardName.empty() || !fs::exists(file)) {
      Tell("请先选择答题卡。", PromptIcon::Information);
      return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(Q(PathUtf8(file))));
  });
  auto* recent = new QPushButton("载入上次的配置");
  connect(recent, &QPushButton::clicked, this, [this] { LoadRecentSetup(); });
  bitBtn3_ = new QPushButton("自定义题号");
  connect(bitBtn3_, &QPushButton::clicked, this, [this] {
    // The card is taken from the group box title, so before any choice "未设置答题卡" gives no digits
    // and the count falls back to 80.
    const std::string card = Trimmed(U(rzGroupBox6_->title()));
    itemCount_->setText(Q(card));
    const int n = DigitsOf(card, 80);
    SetQuestionCount(exam_, n, prompt_);
    RefreshGrids();
    if (OpenQuestionNumbers) {
      OpenQuestionNumbers(card, n);
    } else {
      Tell("自定义题号：此功能尚未提供。", PromptIcon::Information);
    }
  });
  auto* test = new QPushButton("打印测试题卡");
  connect(test, &QPushButton::clicked, this, [this] { CopyCard(true); });
  btn3_ = new QPushButton("下一步");
  btn3_->setDefault(true);
  connect(btn3_, &QPushButton::clicked, this, [this] { NextPage(); });
  buttons->addWidget(bitBtn1_);
  buttons->addWidget(pdf);
  buttons->addWidget(bitBtn3_);
  buttons->addWidget(recent);
  buttons->addWidget(test);
  buttons->addStretch(1);
  buttons->addWidget(btn3_);
  v->addLayout(buttons);
  resize(1000, 680);

  // Creation: no card yet, an empty key, a results table without types.
  rzGroupBox6_->setTitle("未设置答题卡");
  // itemCount_ and randomBtn_ are created by BuildKeyPage, so this block must stay after the
  // Build*Page calls.
  itemCount_->setText("未设置答题卡");
  // The random-answer button appears only when the debug-analysis setting is on.
  randomBtn_->setVisible(Cfg().FDebugAnalyse());
  RefreshGrids();

  // The smaller dialogs. The import dialog is made once and stays beside
  // this one (not modal), so answers can be pasted range after range.
  import_ = new TImportAnswerFrm(exam_, prompt_, this);
  import_->OnImported = [this] { RefreshGrids(); };
  // presetType is the number of ranges already defined (see the "题型设置" button); a preset is
  // applied only while it is a valid index into TypeChoices().
  OpenTypeRanges = [this](int presetType) {
    TfrmAdd add(exam_, prompt_, this);
    if (presetType < static_cast<int>(TypeChoices().size())) add.PresetType(presetType);
    add.exec();
  };
  OpenImportAnswers = [this](int expected, const std::string& type, int beginNo) {
    import_->Prepare(expected, type, beginNo);
    import_->ShowImport();
  };
  OpenQuestionNumbers = [this](const std::string& card, int count) {
    TQuestionNoFrm numbers(program_.Root(), card, count, prompt_, this);
    if (!cardImage_.isNull()) numbers.SetCardPicture(cardImage_);
    // A picture changed in the numbering dialog replaces cardImage_, so later copies use it.
    numbers.OnPictureChanged = [this](const QImage& picture) {
      cardImage_ = picture;
      ShowCardImage();
    };
    numbers.exec();
  };
}

QWidget* TfrmPaperSet::BuildCardPage() {
  auto* page = new QWidget;
  auto* h = new QHBoxLayout(page);
  cards_ = new QTreeWidget;
  cards_->setHeaderHidden(true);
  cards_->setFixedWidth(230);
  const auto group = [&](const char* caption, std::initializer_list<const char*> items) {
    auto* g = new QTreeWidgetItem(cards_, QStringList(Q(caption)));
    // Group rows are enabled but not selectable; the click handler ignores them because they have
    // no parent.
    g->setFlags(Qt::ItemIsEnabled);
    QFont f = g->font(0);
    f.setBold(true);
    g->setFont(0, f);
    for (const char* item : items) new QTreeWidgetItem(g, QStringList(Q(item)));
    g->setExpanded(true);
  };
  group("A类答题卡(推荐)", {kFamilyA[0], kFamilyA[1], kFamilyA[2], kFamilyA[3], kFamilyA[4],
                           kFamilyA[5], kFamilyA[6], kFamilyA[7], kFilledSample});
  group("B类答题卡", {kFamilyB[0], kFamilyB[1], kFamilyB[2], kFamilyB[3], kFamilyB[4],
                      kFamilyB[5], kFamilyB[6], kFamilyB[7]});
  group("定制答题卡", {kContactUs});
  connect(cards_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
    if (!item->parent()) return;
    const std::string caption = U(item->text(0));
    if (caption == kFilledSample) {
      ChooseFilledSample();
    } else if (caption != kContactUs) {
      ChooseCard(caption);
    }
  });
  h->addWidget(cards_);
  auto* right = new QVBoxLayout;
  rzGroupBox6_ = new QGroupBox("当前答题卡类型");
  auto* gl = new QVBoxLayout(rzGroupBox6_);
  imageScroll_ = new QScrollArea;
  image1_ = new QLabel;
  image1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  imageScroll_->setWidget(image1_);
  // The label keeps its pixmap's size instead of being stretched, so tall cards scroll.
  imageScroll_->setWidgetResizable(false);
  imageScroll_->setBackgroundRole(QPalette::Dark);
  gl->addWidget(imageScroll_);
  right->addWidget(rzGroupBox6_, 1);
  auto* hint = new QLabel("推荐使用“A类45题卡”,适合多数手机.    填涂后阅卷,识别率更高");
  hint->setStyleSheet("color:#9a3b00;padding:4px;");
  right->addWidget(hint);
  h->addLayout(right, 1);
  return page;
}

QWidget* TfrmPaperSet::BuildKeyPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* cardRow = new QHBoxLayout;
  cardRow->addWidget(new QLabel("当前答题卡："));
  itemCount_ = new QLineEdit;
  itemCount_->setReadOnly(true);
  cardRow->addWidget(itemCount_, 1);
  auto* toCards = new QPushButton("选择答题卡…");
  connect(toCards, &QPushButton::clicked, this, [this] { pages_->setCurrentIndex(0); });
  cardRow->addWidget(toCards);
  v->addLayout(cardRow);

  auto* split = new QHBoxLayout;
  auto* leftCol = new QVBoxLayout;
  typeStatus_ = new QGroupBox("题型状态");
  auto* tl = new QVBoxLayout(typeStatus_);
  auto* totals = new QHBoxLayout;
  totals->addWidget(new QLabel("总题数："));
  ptCount_ = new QLabel("0");
  totals->addWidget(ptCount_);
  totals->addSpacing(16);
  totals->addWidget(new QLabel("总分："));
  ptScore_ = new QLabel("0");
  totals->addWidget(ptScore_);
  totals->addStretch(1);
  auto* addTypes = new QPushButton("题型设置");
  connect(addTypes, &QPushButton::clicked, this, [this] {
    if (!OpenTypeRanges) {
      Tell("题型设置：此功能尚未提供。", PromptIcon::Information);
      return;
    }
    // The current range count is passed as the type to preset, so each new range starts at the
    // next type choice.
    OpenTypeRanges(exam_.ClientDataSet1.RecordCount());
    RefreshGrids();
  });
  auto* reset = new QPushButton("清空重设");
  connect(reset, &QPushButton::clicked, this, [this] { ResetTypes(); });
  totals->addWidget(addTypes);
  totals->addWidget(reset);
  tl->addLayout(totals);
  rangeGrid_ = new QTableView;
  rangeModel_ = new TableModel(exam_.ClientDataSet1,
                               {{"BeginNo", "起始"}, {"EndNo", "结束"}, {"sCount", "题数"},
                                {"sType", "题型"}, {"sScore", "分值"}, {"SelOverScore", "多选得分"},
                                {"SelScareScore", "漏选得分"}, {"Statics", "小计"},
                                {"SetAnswer", "设置", false, true}},
                               prompt_, this);
  rangeGrid_->setModel(rangeModel_);
  rangeGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  rangeGrid_->horizontalHeader()->setDefaultSectionSize(50);
  rangeGrid_->verticalHeader()->setDefaultSectionSize(22);
  connect(rangeGrid_, &QTableView::clicked, this, [this](const QModelIndex& i) {
    DataTable& ranges = exam_.ClientDataSet1;
    // View rows are 0-based and table records 1-based. Any click scrolls the answer grid to the
    // row whose Item equals the range's BeginNo; only the "设置" column opens the import.
    const int recNo = i.row() + 1;
    const std::int64_t begin = ranges.ValueAt(recNo, "BeginNo").AsInteger();
    for (int r = 1; r <= exam_.AnswerCD.RecordCount(); ++r) {
      if (exam_.AnswerCD.ValueAt(r, "Item").AsInteger() == begin) {
        answerGrid_->selectRow(r - 1);
        answerGrid_->scrollTo(answerModel_->index(r - 1, 0), QAbstractItemView::PositionAtTop);
        break;
      }
    }
    if (rangeModel_->Column(i.column()).Field != "SetAnswer") return;
    const int count = static_cast<int>(ranges.ValueAt(recNo, "sCount").AsInteger());
    const std::string type = ranges.ValueAt(recNo, "sType").AsString();
    if (OpenImportAnswers) {
      OpenImportAnswers(count, type, static_cast<int>(begin));
      RefreshGrids();
    } else {
      Tell("导入答案：此功能尚未提供。", PromptIcon::Information);
    }
  });
  tl->addWidget(rangeGrid_);
  leftCol->addWidget(typeStatus_, 1);
  explanation_ = new QGroupBox("说明");
  auto* el = new QVBoxLayout(explanation_);
  auto* memo = new QPlainTextEdit;
  memo->setReadOnly(true);
  memo->setPlainText(
      "1、按“题型设置”依次添加题型范围：题型、题数和每题分值（多选题另设多选、漏选得分）。\n"
      "2、点范围表中蓝色的“设置”，可粘贴整段答案文字一次导入。\n"
      "3、也可在右侧答案表中直接输入：选中“答案”列，按字母键即写入并移到下一题。\n"
      "4、“保存答案”把标准答案存为文件，下次用“载入答案”取回。");
  el->addWidget(memo);
  explanation_->setMaximumHeight(150);
  leftCol->addWidget(explanation_);
  split->addLayout(leftCol, 5);

  auto* keyCol = new QVBoxLayout;
  answerGrid_ = new QTableView;
  answerModel_ = new TableModel(exam_.AnswerCD,
                                {{"Item", "项目"}, {"SType", "题型"}, {"Answer", "答案", true},
                                 {"RightScore", "分值"}, {"SelOverScore", "多选得分", true},
                                 {"SelScareScore", "漏选得分", true}},
                                prompt_, this);
  // Only text entered in the Answer column is normalized; other fields pass through unchanged.
  answerModel_->Convert = [this](const std::string& field, const std::string& text) {
    return field == "Answer" ? NormalizeAnswer(text, prompt_) : text;
  };
  // Neighbouring type ranges are told apart by their tint.
  answerModel_->Background = [this](int row, const GridColumn& c) -> QVariant {
    const std::string type = exam_.AnswerCD.ValueAt(row + 1, "SType").AsString();
    // position is the index of the first range with this row's type, or -1 if none matches. For
    // example, with ranges 单选, 多选, 判断, the 多选 rows (position 1) get green/white and the others
    // grey/yellow. Two ranges of one type share the first range's tint.
    int position = -1;
    for (int r = 1; r <= exam_.ClientDataSet1.RecordCount(); ++r) {
      if (exam_.ClientDataSet1.ValueAt(r, "sType").AsString() == type) {
        position = r - 1;
        break;
      }
    }
    const bool head = c.Field == "Item" || c.Field == "SType" || c.Field == "RightScore";
    const bool odd = position >= 0 && position % 2 == 1;
    if (odd) return head ? QColor(144, 238, 144) : QColor(Qt::white);
    // The classic desktop scheme's inactive-caption-text grey and tool-tip yellow.
    return head ? QColor(212, 208, 200) : QColor(255, 255, 225);
  };
  answerGrid_->setModel(answerModel_);
  // Plain letter keys do not start editing; eventFilter, installed just below, writes them
  // directly.
  answerGrid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  answerGrid_->verticalHeader()->setDefaultSectionSize(22);
  answerGrid_->horizontalHeader()->setDefaultSectionSize(64);
  answerGrid_->installEventFilter(this);
  answerGrid_->setMouseTracking(true);
  connect(answerGrid_, &QTableView::clicked, this, [this](const QModelIndex& i) {
    answerGrid_->setToolTip(answerModel_->Column(i.column()).Field == "Answer"
                                ? "选中单元格，右手按向上键、向下键，左手可快速输入答案。"
                                : QString());
  });
  keyCol->addWidget(answerGrid_, 1);
  auto* keyButtons = new QHBoxLayout;
  auto* save = new QPushButton("保存答案");
  connect(save, &QPushButton::clicked, this, [this] { SaveAnswers(); });
  auto* load = new QPushButton("载入答案");
  connect(load, &QPushButton::clicked, this, [this] { LoadAnswers(); });
  randomBtn_ = new QPushButton("随机填写答案");
  connect(randomBtn_, &QPushButton::clicked, this, [this] { RandomAnswers(); });
  keyButtons->addWidget(save);
  keyButtons->addWidget(load);
  keyButtons->addWidget(randomBtn_);
  keyButtons->addStretch(1);
  keyCol->addLayout(keyButtons);
  split->addLayout(keyCol, 4);
  v->addLayout(split, 1);
  return page;
}

QWidget* TfrmPaperSet::BuildRosterPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* bar = new QHBoxLayout;
  // Each call adds a button to the bar and connects its click to fn.
  const auto button = [&](const char* caption, auto fn) {
    auto* b = new QPushButton(caption);
    connect(b, &QPushButton::clicked, this, fn);
    bar->addWidget(b);
  };
  button("载入名册", [this] {
    // The roster folder is created if needed before the file dialog opens in it.
    ProgramFolder::Ensure(program_.Roster());
    FileRequest r;
    r.Folder = PathUtf8(program_.Roster());
    r.Filter = "*.名册|*.名册";
    if (const auto file = prompt_.AskFile(r)) {
      try {
        LoadRoster(exam_.NameLstCD, Utf8Path(*file));
      } catch (const std::exception& e) {
        Tell(e.what(), PromptIcon::Error);
      }
    }
    // The grid is refreshed even when the dialog was cancelled or loading failed.
    RefreshGrids();
  });
  button("保存名册", [this] {
    ProgramFolder::Ensure(program_.Roster());
    FileRequest r;
    r.Save = true;
    r.Folder = PathUtf8(program_.Roster());
    r.Filter = "*.名册|*.名册";
    r.DefaultExt = "名册";
    if (const auto file = prompt_.AskFile(r)) {
      try {
        SaveRoster(exam_.NameLstCD, Utf8Path(*file));
      } catch (const std::exception& e) {
        Tell(e.what(), PromptIcon::Error);
      }
    }
  });
  button("从表格粘帖", [this] { PasteRoster(); });
  button("截取学号末两位", [this] {
    CutToLastTwo(exam_.NameLstCD);
    RefreshGrids();
  });
  button("清空", [this] {
    ClearRoster(exam_.NameLstCD);
    RefreshGrids();
  });
  button("添加", [this] {
    DataTable& t = exam_.NameLstCD;
    // The roster table is created on first use. After the append, the new record is last, so its
    // 0-based view row is RecordCount() - 1.
    if (!t.Active()) t.CreateDataSet();
    t.Append();
    t.Post();
    RefreshGrids();
    rosterGrid_->selectRow(t.RecordCount() - 1);
  });
  button("删除", [this] {
    DataTable& t = exam_.NameLstCD;
    const QModelIndex i = rosterGrid_->currentIndex();
    if (!i.isValid() || t.RecordCount() == 0) return;
    // The table's current record is moved to the selected row (1-based) before it is deleted.
    t.MoveTo(i.row() + 1);
    t.Delete();
    RefreshGrids();
  });
  bar->addStretch(1);
  v->addLayout(bar);
  rosterGrid_ = new QTableView;
  rosterModel_ = new TableModel(exam_.NameLstCD,
                                {{"ID", "序号"}, {"ClassID", "班级号(选填)", true},
                                 {"TestNo", "学号(*)", true}, {"Name", "姓名(*)", true}},
                                prompt_, this);
  rosterGrid_->setModel(rosterModel_);
  rosterGrid_->horizontalHeader()->setDefaultSectionSize(120);
  rosterGrid_->verticalHeader()->setDefaultSectionSize(22);
  rosterGrid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(rosterGrid_, &QTableView::clicked, this,
          [this](const QModelIndex& i) { clickedRosterColumn_ = i.column(); });
  connect(rosterGrid_, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu;
    menu.addAction("从表格粘帖", this, [this] { PasteRoster(); });
    menu.exec(rosterGrid_->viewport()->mapToGlobal(at));
  });
  v->addWidget(rosterGrid_, 1);
  v->addWidget(new QLabel("可从电子表格中复制“学号”“姓名”两列，点一下“学号(*)”列后按“从表格粘帖”。"));
  return page;
}

// Every message from this dialog is shown topmost, above this modal dialog.
void TfrmPaperSet::Tell(const std::string& text, PromptIcon icon) {
  PromptRequest r;
  r.Text = text;
  r.Icon = icon;
  r.Topmost = true;
  prompt_.Tell(r);
}

// Only the listed tab indexes are shown and enabled. pageGuard_ is cleared both before and after
// the page switch, so it cannot block a later close.
void TfrmPaperSet::Prepare(const std::vector<int>& pages, bool groupBoxes, int first) {
  for (int i = 0; i < pages_->count(); ++i) {
    const bool shown = std::find(pages.begin(), pages.end(), i) != pages.end();
    pages_->setTabVisible(i, shown);
    pages_->setTabEnabled(i, shown);
  }
  typeStatus_->setEnabled(groupBoxes);
  explanation_->setEnabled(groupBoxes);
  rzGroupBox6_->setEnabled(groupBoxes);
  pageGuard_ = 0;
  pages_->setCurrentIndex(first);
  pageGuard_ = 0;
}

void TfrmPaperSet::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // In Print mode the next/finish button is hidden, and the copy button shows only on the card
  // page.
  btn3_->setVisible(OpenMode != "Print");
  if (!exam_.CardName.empty()) itemCount_->setText(Q(exam_.CardName));
  bitBtn1_->setVisible(pages_->currentIndex() == 0);
  RefreshGrids();
}

int TfrmPaperSet::CurrentPage() const { return pages_->currentIndex(); }
QString TfrmPaperSet::PtCount() const { return ptCount_->text(); }
QString TfrmPaperSet::PtScore() const { return ptScore_->text(); }

// A missing file leaves the previous picture in place without a message; clean is applied only to
// card templates, not to the filled sample.
void TfrmPaperSet::ShowCardPicture(const fs::path& file, bool clean) {
  if (!fs::exists(file)) return;
  Picture p = ReadBmp(file);
  if (clean) CleanCardPicture(p);
  cardImage_ = ToImage(p);
  ShowCardImage();
}

void TfrmPaperSet::ShowCardImage() {
  // Shown as wide as the page (a print-resolution card would show only its
  // corner); it scrolls down. The clipboard gets the full picture.
  const int width = std::max(200, imageScroll_->width() - 2 * imageScroll_->frameWidth() -
                                      imageScroll_->verticalScrollBar()->sizeHint().width() - 2);
  image1_->setPixmap(QPixmap::fromImage(
      cardImage_.width() > width ? cardImage_.scaledToWidth(width, Qt::SmoothTransformation)
                                 : cardImage_));
  image1_->adjustSize();
  imageScroll_->ensureVisible(0, 0);
}

// The card name and question count change before the template file is checked, so a missing
// .Config still leaves them set. Files are looked up by the untrimmed caption, while CardName
// holds the trimmed one.
void TfrmPaperSet::ChooseCard(const std::string& caption) {
  rzGroupBox6_->setTitle(Q(caption));
  itemCount_->setText(Q(Trimmed(caption)));
  exam_.CardName = Trimmed(caption);
  SetQuestionCount(exam_, DigitsOf(caption, 0), prompt_);
  RefreshGrids();
  const fs::path dir = program_.Root() / "PaperTemplate";
  if (!fs::exists(dir / Utf8Path(caption + ".Config"))) {
    Tell("文件不存在！", PromptIcon::Warning);
    return;
  }
  if (LoadTemplate) LoadTemplate(caption);
  ShowCardPicture(dir / Utf8Path(caption + ".PaperCard"), true);
}

// Selects the sample card's template and a 45-question key, but shows the filled-in picture
// without cleaning it.
void TfrmPaperSet::ChooseFilledSample() {
  rzGroupBox6_->setTitle(kSampleCard);
  itemCount_->setText(kSampleCard);
  exam_.CardName = kSampleCard;
  SetQuestionCount(exam_, 45, prompt_);
  RefreshGrids();
  const fs::path dir = program_.Root() / "PaperTemplate";
  if (!fs::exists(dir / Utf8Path(std::string(kSampleCard) + ".Config"))) {
    Tell("文件不存在！", PromptIcon::Warning);
    return;
  }
  if (LoadTemplate) LoadTemplate(kSampleCard);
  ShowCardPicture(dir / Utf8Path(std::string(kFilledPicture) + ".PaperCard"), false);
}

void TfrmPaperSet::CopyCard(bool filledSample) {
  if (filledSample) {
    // For the test card, the filled picture first replaces cardImage_, so the clipboard receives
    // the filled card.
    ShowCardPicture(program_.Root() / "PaperTemplate" /
                        Utf8Path(std::string(kFilledPicture) + ".PaperCard"),
                    false);
  }
  if (cardImage_.isNull()) {
    Tell("请先选择答题卡。", PromptIcon::Information);
    return;
  }
  QApplication::clipboard()->setImage(cardImage_);
  PromptRequest r;
  r.Text = filledSample
               ? "已填涂好的答题卡图形已被复制，\r\n\r\n您现在可以将其粘帖在Word试卷中,打印出来供测试用。"
               : "答题卡图形已被复制，\r\n\r\n您现在可以将其粘帖在Word试卷中，注意不要改变图像的长宽比例"
                 "\r\n\r\n直接誊印试卷即可。";
  r.Icon = PromptIcon::Warning;
  r.Topmost = true;
  prompt_.Tell(r);
}

// Totals are sums over all type ranges: sCount gives the question count and Statics the subtotal
// score, both formatted by GeneralDecimalText.
void TfrmPaperSet::UpdateTotals() {
  double count = 0, score = 0;
  for (int r = 1; r <= exam_.ClientDataSet1.RecordCount(); ++r) {
    count += static_cast<double>(exam_.ClientDataSet1.ValueAt(r, "sCount").AsInteger());
    score += exam_.ClientDataSet1.ValueAt(r, "Statics").AsFloat();
  }
  ptCount_->setText(Q(GeneralDecimalText(count)));
  ptScore_->setText(Q(GeneralDecimalText(score)));
}

void TfrmPaperSet::RefreshGrids() {
  rangeModel_->Refresh();
  answerModel_->Refresh();
  rosterModel_->Refresh();
  UpdateTotals();
}

// Cancel is the default answer. The key is rebuilt for the card's question count; per the prompt,
// answers are kept.
void TfrmPaperSet::ResetTypes() {
  PromptRequest r;
  r.Text = "该操作会清空题型、分值，但答案会保留\r\n要继续吗？";
  r.Caption = "Comfirm";
  r.Buttons = PromptButtons::OkCancel;
  r.Default = PromptAnswer::Cancel;
  if (prompt_.Ask(r) != PromptAnswer::Ok) return;
  ResetKey(exam_, exam_.CardQuestionCount);
  RefreshGrids();
}

// Existing answers are kept for normal types and blank ones get one of A–D. Any 未用题目 row becomes
// "X", and every 多选题 row is overwritten with one letter from AB, one from CD and one from ABCD,
// then normalized.
void TfrmPaperSet::RandomAnswers() {
  PromptRequest r;
  r.Text = "此按钮的功能是自动填写标准答案(随机)\r\n\r\n仅作为测试时的工具，谨慎使用\r\n\r\n"
           "要随机填写标准答案吗？";
  r.Buttons = PromptButtons::YesNo;
  r.Default = PromptAnswer::Yes;
  if (prompt_.Ask(r) != PromptAnswer::Yes) return;
  std::mt19937 random(std::random_device{}());
  const auto pick = [&](const char* letters) {
    const std::string s = letters;
    // Picks one character uniformly; letters must not be empty, or the range end would underflow.
    return s[std::uniform_int_distribution<std::size_t>(0, s.size() - 1)(random)];
  };
  DataTable& key = exam_.AnswerCD;
  for (int row = 1; row <= key.RecordCount(); ++row) {
    const std::string type = key.ValueAt(row, "SType").AsString();
    std::string answer = key.ValueAt(row, "Answer").AsString();
    if (answer.empty()) answer = std::string(1, pick("ABCD"));
    if (type.find("未用题目") != std::string::npos) answer = "X";
    if (type.find("多选题") != std::string::npos) {
      answer = NormalizeAnswer(std::string{pick("AB"), pick("CD"), pick("ABCD")}, prompt_);
    }
    answerModel_->SetValue(row, "Answer", answer);
  }
  RefreshGrids();
}

void TfrmPaperSet::SaveAnswers() {
  ProgramFolder::Ensure(program_.Score());
  FileRequest r;
  r.Save = true;
  r.Folder = PathUtf8(program_.Score());
  r.Filter = "*.score|*.score";
  r.DefaultExt = "score";
  // Nothing is saved when the file dialog is cancelled; write errors are shown as messages.
  if (const auto file = prompt_.AskFile(r)) {
    try {
      SaveKeyFiles(exam_, Utf8Path(*file), prompt_);
    } catch (const std::exception& e) {
      Tell(e.what(), PromptIcon::Error);
    }
  }
}

void TfrmPaperSet::LoadAnswers() {
  ProgramFolder::Ensure(program_.Score());
  FileRequest r;
  r.Folder = PathUtf8(program_.Score());
  r.Filter = "*.score|*.score";
  // Only loads when a file was chosen; the grids are refreshed either way.
  if (const auto file = prompt_.AskFile(r)) LoadKeyFiles(exam_, Utf8Path(*file), prompt_);
  RefreshGrids();
}

void TfrmPaperSet::LoadRecentSetup() {
  LoadRecent(
      exam_, program_,
      [this](const std::string& card) {
        // LoadRecent calls this with the stored card name so the display and template follow it.
        itemCount_->setText(Q(card));
        if (LoadTemplate) LoadTemplate(card);
      },
      prompt_);
  RefreshGrids();
}

void TfrmPaperSet::PasteRoster() {
  std::optional<std::string> text;
  const QString clip = QApplication::clipboard()->text();
  // An empty clipboard is passed on as no text.
  if (!clip.isEmpty()) text = U(clip);
  if (!exam_.NameLstCD.Active()) exam_.NameLstCD.CreateDataSet();
  const QModelIndex current = rosterGrid_->currentIndex();
  // The table's current record follows the selected grid row, so the paste starts there.
  if (current.isValid()) exam_.NameLstCD.MoveTo(current.row() + 1);
  kestrelo::PasteRoster(exam_.NameLstCD, text, clickedRosterColumn_, prompt_);
  RefreshGrids();
}

void TfrmPaperSet::ApplySetup() {
  kestrelo::ApplySetup(exam_, reading_, program_, prompt_);
  // Applied is called only after the setup has been applied.
  if (Applied) Applied();
}

void TfrmPaperSet::PageChanged(int index) {
  bitBtn1_->setVisible(index == 0);
  bitBtn3_->setVisible(index == 0);
  btn3_->setText(index == 2 ? "完成" : "下一步");
  // The guard lets the close that a page change brings about pass by.
  QTimer::singleShot(100, this, [this] { pageGuard_ = 0; });
}

void TfrmPaperSet::NextPage() {
  // The roster page is found by its tab text, so "完成" there closes the dialog through the normal
  // close checks.
  if (pages_->tabText(pages_->currentIndex()).contains("考生名册")) {
    close();
    return;
  }
  pageGuard_ = -1;
  // Moves to the next visible tab; if none follows, the page stays and the guard is cleared by the
  // timer only if a page change happened.
  for (int i = pages_->currentIndex() + 1; i < pages_->count(); ++i) {
    if (pages_->isTabVisible(i)) {
      pages_->setCurrentIndex(i);
      break;
    }
  }
}

// Print mode closes without checks. OpenMode is cleared on every call, so the next close is
// checked. A valid setup is applied and closes; otherwise the teacher may still close, with Yes as
// the default.
bool TfrmPaperSet::CloseRequested() {
  if (OpenMode == "Print") {
    OpenMode.clear();
    return true;
  }
  OpenMode.clear();
  if (pageGuard_ == -1) {
    pageGuard_ = 0;
    return false;
  }
  if (CheckSetup(exam_, TemplateText ? TemplateText() : std::string(), true, prompt_)) {
    ApplySetup();
    return true;
  }
  return prompt_.Ask(Confirmation("尚未设置成功，是否要关闭设置窗口？", "提示", PromptButtons::YesNo,
                                  PromptAnswer::Yes)) == PromptAnswer::Yes;
}

void TfrmPaperSet::closeEvent(QCloseEvent* e) {
  if (CloseRequested()) {
    QDialog::closeEvent(e);
    // The result is Accepted even when the teacher chose to close with an incomplete setup.
    setResult(QDialog::Accepted);
    e->accept();
  } else {
    e->ignore();
  }
}

void TfrmPaperSet::reject() {
  // Escape closes through the same rules as the window's close button.
  if (CloseRequested()) QDialog::reject();
}

bool TfrmPaperSet::eventFilter(QObject* watched, QEvent* event) {
  // Fast keyboard entry: a letter typed on the "答案" column is that
  // question's answer, and the cursor moves on to the next question.
  if (watched == answerGrid_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QModelIndex i = answerGrid_->currentIndex();
    const QString t = key->text().toUpper();
    // Only a single letter with no modifier counts; Shift+letter carries a modifier and goes to
    // the grid unchanged.
    if (i.isValid() && answerModel_->Column(i.column()).Field == "Answer" && t.size() == 1 &&
        t[0] >= 'A' && t[0] <= 'Z' && key->modifiers() == Qt::NoModifier) {
      // The cursor moves down only when the value was accepted and a next row exists; the key is
      // consumed either way.
      if (answerModel_->SetValue(i.row() + 1, "Answer", U(t)) &&
          i.row() + 1 < answerModel_->rowCount()) {
        answerGrid_->setCurrentIndex(answerModel_->index(i.row() + 1, i.column()));
      }
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kestrelo::app
