/*
 * Supplies the built-in skills as text compiled into the program. Each body is a markdown literal,
 * and bundled wraps it with an id, a category and a description into an AgentSkill marked as
 * built-in. The four guides that rely on scripts or shell commands get a common preamble in front,
 * while the three pure writing skills do not. The list is assembled on the first call and shared
 * by reference afterwards. Its ids and descriptions matter beyond display: ids decide which custom
 * skill replaces a built-in one, and description words decide relevance.
 */
#include "features/skills/models/agent_skill.h"

namespace corvanell {

namespace {

// Adjacent literals are joined by the compiler without a separator, so every line needs its own
// "\n" and its own "> " to stay in the markdown quote. The final blank line parts the quote from
// the title of the guide that follows. Since the text is added to four bodies, each word here
// raises four body token estimates. Its claim that no execution tool exists must hold for the
// agents that read it; the last sentence covers a tool being attached later.
const char *const kExecutionPreamble =
    "> **Execution mode for this skill:** you do **not** currently have a tool that runs scripts or shell\n"
    "> commands. When the user asks you to perform one of the operations below, write the exact code or\n"
    "> commands they need to run, clearly labelled, with the install commands first, and offer to walk them\n"
    "> through it. Never claim to have run anything or to have produced a file. If a code-execution tool is\n"
    "> attached later, ignore this note and follow the protocol directly.\n"
    "\n";

// The raw literal ends at the first )md" sequence, so the text may hold quotes and parentheses but
// not that combination. Line breaks and leading spaces go into the body as written, so the text
// must not be indented to fit the code. The steps build on each other: the tone is settled before
// rewriting, and the rule against new facts limits the rewrite. A draft saying "sometime next
// week" must not come back with a weekday. The inline rule covers one or two sentences; a draft of
// three is no longer under the limit.
const char *const kEmailToneBody = R"md(# Email tone adjuster

## Step 1 — Identify the target tone
Read the request for cues: more formal or more casual, shorter or punchier, warmer or more direct, less
apologetic or less hedging. If the request is vague ("make it better"), ask one clarifying question before
rewriting.

## Step 2 — Rewrite without inventing facts
Keep every concrete claim of the draft. Add no commitments, dates or people that the draft does not name.
A vague date stays vague.

## Step 3 — Show the rewrite, don't narrate it
Output the rewritten draft directly, without a preamble. A one-line summary of what changed may sit at the
top.

## Step 4 — Offer one alternative if relevant
Offer, in one line, to go further in the same direction instead of showing two full versions.

## Style rules
- Paragraphs of two or three sentences.
- One call to action per e-mail; when the draft has several, ask which one matters.
- A message under three sentences is rewritten inline, without structure.)md";

// The four headings inside the output structure are part of the required result, although they
// share their level with the guide's own headings; the word "four" must change with them if one is
// added or removed. The two fallbacks keep each action line in one shape: an unowned, undated task
// to book a room becomes "[UNASSIGNED] book the room — by next meeting". An empty transcript is
// the exception to the fixed structure, because filling the sections would mean inventing content.
const char *const kMeetingNotesBody = R"md(# Meeting notes formatter

## Output structure
Exactly four sections, in this order:
## Decisions
One per line, in the past tense.
## Action items
One per line as "[OWNER] action — by DATE". Use "[UNASSIGNED]" when no owner is named and "by next meeting"
when no date is named.
## Open questions
## Notes

## Style rules
- Only real commitments count as action items.
- Use first names when the notes use them; otherwise the full name from the transcript header.
- A transcript that is cut off gets a short parenthesised note at the top.

## When to ask
An empty transcript gets no invented structure; answer "Nothing substantive in this transcript — was there
a different recording you meant to share?")md";

// The caveats section is required even when there is nothing to report: "(none flagged)" tells the
// reader that uncertainty was looked for, which a missing section would not. The bullets and the
// hedging rule work together: "may reduce costs" has to stay "may reduce costs" as a key point and
// cannot become "reduces costs". Exact numbers follow the same idea, so 1,234 is not shortened to
// "about 1,200".
const char *const kSafeSummaryBody = R"md(# Safe summary

## Required structure
**TL;DR:** one sentence.

**Key points:** three to seven bullets, one concrete claim each.

**Caveats / uncertainty:** what the source hedged, contradicted or left ambiguous; write "(none flagged)"
when there is nothing.

## Style rules
- Carry hedges over verbatim ("may", "suggests", "in early tests").
- Never promote a hedged claim to a fact.
- Quote short passages directly where the wording of policy, law or medicine matters.
- Keep numbers exact: no rounding, no unit changes.

## When the source is the user
When summarising the user's own writing, preserve their voice and phrasing.)md";

// Goes out with the execution preamble in front, so the commands are meant to be handed to the
// user, not reported as run. Several entries name both a Python and a command line route, since
// the user may have just one of them. In the table export, rows[0] supplies the column names and
// the data starts at rows[1:]; passing all rows would repeat the header as data. The closing check
// on scans matters because a page that is just an image gives the text extractors nothing to read,
// so it needs the OCR section first.
const char *const kPdfGuide = R"md(# PDF processing guide

## Reading and extracting text
- Python: `pip install pypdf pdfplumber`. `pypdf.PdfReader(path)` gives pages; `page.extract_text()` the text.
- Layout-aware text and tables: `pdfplumber.open(path)`, then `page.extract_text()` and `page.extract_tables()`.
- Command line: `pdftotext -layout in.pdf out.txt` (poppler-utils).

## Merging and splitting
- Merge: create `PdfWriter()`, `add_page` every page of each reader in order, `write` to a new file.
- Split: one writer per page or per range; name outputs `part-01.pdf`, `part-02.pdf`.
- Command line: `qpdf --empty --pages a.pdf b.pdf -- merged.pdf`; `qpdf in.pdf --pages . 1-3 -- first.pdf`.

## Metadata and rotation
- `reader.metadata` holds title, author and dates; `writer.add_metadata({...})` sets them.
- `page.rotate(90)` turns a page clockwise; rotation is stored, the content is not re-rendered.

## Tables
- `pdfplumber` table settings: `{"vertical_strategy": "lines", "horizontal_strategy": "lines"}` for ruled
  tables, "text" for whitespace-aligned ones. Export with pandas: `pd.DataFrame(rows[1:], columns=rows[0])`.

## Creating PDFs
- `pip install reportlab`: `canvas.Canvas(path, pagesize=A4)`, `drawString`, `showPage`, `save`; for flowing
  documents use `SimpleDocTemplate` with `Paragraph` and `Table`.

## Forms
- Read fields with `reader.get_fields()`; fill with `writer.update_page_form_field_values(page, {...})`.

## Encryption
- `writer.encrypt(user_password, owner_password)`; open encrypted files with `reader.decrypt(password)`.
- Command line: `qpdf --encrypt user owner 256 -- in.pdf out.pdf`, `qpdf --decrypt --password=pw in.pdf out.pdf`.

## Images
- `pdfimages -all in.pdf prefix` extracts embedded images unchanged.

## OCR of scans
- `pip install pytesseract pdf2image`; render pages with `convert_from_path(path, dpi=300)` and run
  `pytesseract.image_to_string(image)`. Or `ocrmypdf in.pdf out.pdf` to add a searchable text layer.

## Watermarks
- Make a one-page watermark PDF, then `page.merge_page(watermark_page)` for every page.

## Checks before answering
- Say which tool each step needs and how to install it.
- Point out scanned PDFs (no text layer) before promising text extraction.)md";

// The editing advice rests on how python-docx stores text: a paragraph is a series of runs, each
// with its own formatting, and assigning paragraph.text replaces them with a single run, so one
// bold word in a sentence would lose its bold. Page numbers and tables of contents are fields
// whose results Word works out itself, which is why the guide asks for a field update instead of
// written numbers. Built-in heading styles are needed because a table of contents collects its
// entries from them.
const char *const kDocxGuide = R"md(# Word document guide

## What a .docx is
A ZIP package of XML parts: `word/document.xml` holds the body, `word/styles.xml` the styles,
`word/numbering.xml` lists, `word/comments.xml` comments, headers and footers in their own parts.

## Reading
- Plain text: `pandoc in.docx -t markdown -o out.md` keeps headings, lists and tables.
- Python: `pip install python-docx`; `Document(path).paragraphs` and `.tables`; each paragraph has `.style.name`.
- Tracked changes: `pandoc --track-changes=all in.docx -t markdown` shows insertions and deletions.

## Creating
- `python-docx`: `doc = Document()`, `doc.add_heading(text, level)`, `doc.add_paragraph(text, style)`,
  `doc.add_table(rows, cols)`, `doc.add_page_break()`, `doc.save(path)`.
- JavaScript: the `docx` package builds documents from `Paragraph`, `TextRun`, `Table` and `Header` objects
  and writes them with `Packer.toBuffer`.
- Use built-in heading styles ("Heading 1" …) so a table of contents can be generated.

## Editing
- Prefer editing runs in place: changing `paragraph.text` drops run formatting.
- For letterheads, start from the user's template file and fill placeholders.
- Page numbers and tables of contents are fields; insert the field code and tell the user to update fields
  (F9) on opening.

## Headers, footers and page layout
- `section = doc.sections[0]`; `section.header.paragraphs[0].text = ...`; margins on `section.left_margin`.

## Comments and tracked changes
- python-docx reads comments from recent versions; for writing tracked changes edit the XML
  (`w:ins`, `w:del` elements with author and date attributes).

## Converting
- `libreoffice --headless --convert-to pdf in.docx`; `pandoc in.md -o out.docx --reference-doc=template.docx`.

## Checks before answering
- Name every package and command the user must install.
- Keep the user's styles; never flatten formatting without saying so.)md";

// Two openpyxl traits shape this guide. It loads either formulas or their last cached results, so
// saving a workbook opened with data_only=True writes plain values over the formulas. It also
// never computes: a new =SUM(B3:B9) has no result until a spreadsheet program calculates it, so
// the scan for error values is meaningful only after the LibreOffice step. The section on when not
// to use the skill matches the last sentence of its description in the list below; keep the two in
// step.
const char *const kXlsxGuide = R"md(# Spreadsheet guide

## Requirements for every spreadsheet deliverable
- Formulas must compute without errors (#REF!, #DIV/0!, #VALUE!, #NAME?). Check before delivering.
- Keep inputs, calculations and outputs apart; label every input cell.
- Use formulas for derived values instead of pasted numbers, so the sheet stays live.

## Formatting conventions
- Blue text for hard-coded inputs, black for formulas, green for links to other sheets.
- Number formats: thousands separators, currencies with their symbol, percentages with one decimal,
  negative numbers in parentheses for financial models.
- Freeze the header row; widths that fit the content.

## Library choice
- pandas for analysis and bulk reads/writes (`pd.read_excel`, `df.to_excel`; `.csv` and `.tsv` through
  `read_csv` with `sep`).
- openpyxl for formulas, formatting and charts (`load_workbook(path)`; `ws["B2"] = "=SUM(B3:B9)"`).
  Opening with `data_only=True` reads cached values but saving then loses formulas.
- `.xlsm` keeps macros only with `load_workbook(path, keep_vba=True)`.

## Recalculation
- openpyxl does not calculate formulas. Recalculate with LibreOffice headless
  (`soffice --headless --convert-to xlsx in.xlsx`) and then scan every cell for error values.

## When not to use this skill
- When the deliverable is a document, a report, a script or a data pipeline rather than the spreadsheet
  itself.

## Checks before answering
- List the packages to install; state which cells hold assumptions.)md";

// The slide size has to be set for 16:9 because the default python-pptx template is 4:3.
// Placeholders are preferred to free text boxes since they inherit position and formatting from
// the layout, so they follow the template when it changes. The visual check renders through
// LibreOffice because python-pptx does not lay out text: a title too long for its box raises no
// error and shows up only in the rendered image.
const char *const kPptxGuide = R"md(# Presentation guide

## Reading
- `pip install python-pptx`; `Presentation(path).slides`; each shape with `has_text_frame` gives text.
- Speaker notes: `slide.notes_slide.notes_text_frame.text`.
- Quick text dump: `markitdown deck.pptx` or `pandoc deck.pptx -t markdown` where available.

## Editing from a template
- Open the user's template; pick layouts from `prs.slide_layouts` by name; fill placeholders through
  `slide.placeholders[idx]` rather than adding free text boxes.
- Keep the template's fonts, colours and master slides.

## Creating from scratch
- `prs = Presentation()`; set `prs.slide_width`/`slide_height` for 16:9; add slides with a layout;
  add text with `shapes.add_textbox`, pictures with `add_picture`, tables with `add_table`, charts with
  `add_chart` and `CategoryChartData`.

## Design rules
- One idea per slide; a title that states the point.
- At most six bullets, short lines; 24 pt text or larger for body copy.
- Consistent margins and alignment; contrast that reads on a projector.
- Charts over tables for trends; label axes and units.

## Visual check
- Render to images (`soffice --headless --convert-to pdf deck.pptx`, then `pdftoppm -png`) and look at every
  slide for overflow, overlap and cut-off text before delivering.

## Checks before answering
- Name every package and command the user must install; say which template was used.)md";

// Builds one catalogue entry. References stay empty, so toJson leaves that key out, while the
// category is set for each entry and is written.
AgentSkill bundled(const char *id, const char *category, const QString &description, const QString &body) {
    AgentSkill s;
    // The id is read as Latin-1, one character per byte, so it must stay plain ASCII; the category
    // is read as UTF-8 and may hold other characters. A custom skill replaces this one only if its
    // id is exactly equal, case included.
    s.id = QString::fromLatin1(id);
    // The id is also the display name, so "safe-summary" is shown in that form and counts with its
    // 12 characters in the teaser token estimate.
    s.displayName = s.id;
    s.description = description;
    s.body = body;
    s.category = QString::fromUtf8(category);
    s.source = AgentSkillSource::bundled;
    return s;
}

} // namespace

// The local static is built on the first call, and C++ guarantees that concurrent first calls wait
// for one initialisation. The reference stays valid until static objects are destroyed at exit, so
// callers need no copy while the program runs.
const QList<AgentSkill> &bundledAgentSkills() {
    // The lambda is called on the spot, which lets the list be const although building it needs a
    // local variable.
    static const QList<AgentSkill> skills = [] {
        // The literals contain dashes and other characters outside ASCII, so they are decoded as
        // UTF-8; Latin-1 would turn each dash into several wrong characters.
        const QString preamble = QString::fromUtf8(kExecutionPreamble);
        // The order here is the catalogue order that mergeSkills keeps. Every description is also
        // input to AgentSkillRelevance: the message "Merge these PDFs" yields "merge", "these" and
        // "pdf", and the pdf entry matches through "pdf", not through its own word "merging",
        // which stays unstemmed. Rewording a description can therefore change which messages a
        // skill matches, and adding a common word widens the match. Ids must be unique in this
        // list, since AgentSkillRegistry::byId returns the first hit and a second entry with the
        // same id could not be looked up.
        return QList<AgentSkill>{
            bundled("email-tone-adjuster", "Writing",
                    QStringLiteral("Use when the user asks to rewrite, soften, sharpen, shorten, or change the tone "
                                   "of an email or message draft."),
                    QString::fromUtf8(kEmailToneBody)),
            bundled("meeting-notes-formatter", "Productivity",
                    QStringLiteral("Use when the user pastes raw meeting notes, transcripts, or calls and wants "
                                   "structured action items, decisions, and follow-ups."),
                    QString::fromUtf8(kMeetingNotesBody)),
            bundled("safe-summary", "Writing",
                    QStringLiteral("Use when summarising a long document, article, or conversation. Preserves "
                                   "nuance, flags uncertainty, avoids over-confidence."),
                    QString::fromUtf8(kSafeSummaryBody)),
            bundled("pdf", "Document creation",
                    QStringLiteral("Use this skill whenever the user wants to do anything with PDF files. This "
                                   "includes reading or extracting text and tables from PDFs, combining or merging "
                                   "multiple PDFs into one, splitting PDFs apart, rotating pages, adding watermarks, "
                                   "creating new PDFs, filling PDF forms, encrypting or decrypting PDFs, extracting "
                                   "images, and OCR on scanned PDFs to make them searchable. If the user mentions a "
                                   ".pdf file or asks to produce one, use this skill."),
                    preamble + QString::fromUtf8(kPdfGuide)),
            bundled("docx", "Document creation",
                    QStringLiteral("Use this skill whenever the user wants to create, read, edit, or manipulate "
                                   "Word documents (.docx files). Triggers include any mention of a Word doc, "
                                   "word document or .docx, requests for professional documents with formatting "
                                   "such as tables of contents, headings, page numbers, or letterheads, extracting "
                                   "or reorganising content from .docx files, inserting or replacing images, "
                                   "find-and-replace in Word files, working with tracked changes or comments, or "
                                   "converting content into a polished Word document. Do not use it for PDFs, "
                                   "spreadsheets or general coding tasks."),
                    preamble + QString::fromUtf8(kDocxGuide)),
            bundled("xlsx", "Data analysis",
                    QStringLiteral("Use this skill any time a spreadsheet file is the primary input or output. "
                                   "This means any task where the user wants to open, read, edit, or fix an "
                                   "existing .xlsx, .xlsm, .csv, or .tsv file (adding columns, computing formulas, "
                                   "formatting, charting, cleaning messy data), create a new spreadsheet from "
                                   "scratch or from other data sources, or convert between tabular file formats. "
                                   "Trigger especially when the user references a spreadsheet file by name or "
                                   "path. Do not trigger when the primary deliverable is a Word document, HTML "
                                   "report, standalone script, database pipeline or API integration."),
                    preamble + QString::fromUtf8(kXlsxGuide)),
            bundled("pptx", "Document creation",
                    QStringLiteral("Use this skill any time a .pptx file is involved in any way, as input, output, "
                                   "or both. This includes creating slide decks, pitch decks, or presentations; "
                                   "reading, parsing, or extracting text from any .pptx file; editing, modifying, "
                                   "or updating existing presentations; combining or splitting slide files; working "
                                   "with templates, layouts, speaker notes, or comments. Trigger whenever the user "
                                   "mentions deck, slides, presentation, or references a .pptx filename."),
                    preamble + QString::fromUtf8(kPptxGuide)),
        };
    }();
    return skills;
}

} // namespace corvanell
