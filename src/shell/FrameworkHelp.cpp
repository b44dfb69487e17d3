#include "shell/FrameworkHelp.h"

#include "shell/CommandIds.h"

namespace qv {

std::vector<HelpTopic> FrameworkHelpTopics()
{
    std::vector<HelpTopic> t;

    // ---- pages that are not commands

    t.push_back({kHelpWelcome, 0, "Quorvane Help",
                 "Quorvane is a workbench for photogrammetry, airborne laser scanning and image-analysis research. "
                 "It works on your own files: points files and TINs built from LiDAR points, DEMs, LAN and "
                 "GeoTIFF rasters, bitmaps, aerial-photo orientations and match files.\n\n"
                 "This guide has one page for every menu command and a page for each kind of window. Open it "
                 "from the Help menu, press F1 to read about the menu item you are pointing at (or about the "
                 "active window), or press Shift+F1 (or the toolbar's help button) and then click any menu item, "
                 "button or window.\n\n"
                 "Where to start:\n"
                 "- [[128]]: what the program shows before any document is open.\n"
                 "- [[129]]: a TIN and the analysis menus that work from it.\n"
                 "- [[130]]: bitmap images with zoom and pixel read-out.\n"
                 "- [[59393]]: where progress, results and prompts appear.\n\n"
                 "Results of the analysis commands are written as new files beside their inputs (the input's "
                 "name cut at a '.' plus a fixed suffix), or where you name them in a save dialog. Results with "
                 "a fixed name (\"DisparityMap.lan\", \"GroundPts.log\", the bundle adjustment's files ...) "
                 "and names without a folder are written in the working folder: the folder the program was "
                 "started in. An existing file is replaced only once its new content has been written whole. "
                 "A file dialog opens in the folder of the last file chosen in any file dialog (the first one "
                 "in the working folder).\n\n"
                 "A file a command reads must be a regular file: a named pipe or a device is refused before "
                 "it is opened (opening a pipe would wait for a writer), with the message the command gives "
                 "for a file it cannot open, and nothing is written.",
                 "", "", ""});

    t.push_back({IDR_MAINFRAME, 0, "The main window",
                 "The main window holds the document windows (TIN windows and image windows), the menu bar, "
                 "the [[59392]] and the [[59393]]. Its title shows the active document's name, and follows it "
                 "as soon as a command renames the window. The main window, the help window, the print "
                 "preview and every dialog open within the screen's free area, whatever the display's "
                 "scale; a dialog is at least as wide as its title needs.\n\n"
                 "The menu bar follows the active window: with no document open it offers File, View, "
                 "StereoGram, LiDAR and Help; a TIN window brings the analysis menus Features, Matching, TIN, "
                 "Image, Vector and Utilities; an image window brings its zoom commands. A command that cannot "
                 "be used at the moment is shown disabled (grey).\n\n"
                 "While you point at a menu item or a toolbar button, the left part of the status bar shows "
                 "what it does; press F1 there for its page in this guide.\n\n"
                 "Keys for the document windows:\n"
                 "- Ctrl+F4 closes the active window, asking first about unsaved changes as [[57602]] does.\n"
                 "- Ctrl+F6 activates the next window, Ctrl+Shift+F6 the previous one, in the order they were "
                 "opened.\n\n"
                 "The Window menu ends with the open windows, numbered 1 to 9 in the order they were opened, "
                 "the active one checked; choosing one activates it. With more than nine windows the list shows "
                 "the first nine (an active window that comes later stands ninth) and \"More Windows...\", which "
                 "opens a list of every window: choose one and press OK, or double-click it, to activate it. "
                 "Clicking a document window, its title bar or its contents, puts it on top of the others, even "
                 "when it was already active. A window set to \"Stay on Top\" in its system menu (the icon at the "
                 "left end of its title bar) stays above every window that is not: a click, a command placing "
                 "its windows or Cascade puts those on top only among themselves.\n\n"
                 "A maximised document window fills the main window's area; its buttons move to the right end of "
                 "the menu bar and its title stands in brackets in the main window's title (\"Quorvane - "
                 "[site.tin]\"). Image windows that a command opens are placed and sized within the main "
                 "window's area, never smaller than their title bar, frame and scroll bars need, and the active "
                 "one stays on top of the others; where the area is too small for windows that must not cover "
                 "each other's title bars (the matching exam's), they reach beyond its edge and the area "
                 "scrolls to them. A title stands at the left end of its title bar, after the icon.",
                 "", "", ""});

    t.push_back({IDR_QUORVANETYPE, 0, "TIN windows",
                 "A TIN window shows one TIN document: a triangulated irregular network read from a \".tin\" "
                 "file with [[57601]], or an empty one made by [[57600]]. Its title is the file's name "
                 "(\"Quorvane1\", \"Quorvane2\" ... for new ones).\n\n"
                 "The window draws every triangle's edges in red, north up, the TIN's north-west corner at the "
                 "top left, and the selected triangles and regions in green. The Up arrow key doubles the "
                 "drawing scale (screen pixels per ground unit, 1 at first) and the Down arrow key halves it; "
                 "the scroll bars keep the same relative position. A drawing larger than about 16 million "
                 "pixels across is not made: Up then changes nothing. Only the part in view is drawn, so even "
                 "TINs of millions of triangles scroll and zoom at once.\n\n"
                 "Commands that plot (histograms, image rows, profiles, outlines) show the \"Data Graph\" "
                 "over the whole window from their first plot on; it follows the window's size. Commands that "
                 "trace their work open a \"Log Window\" beside the main window; earlier log windows stay "
                 "open until you close them. You can type into a log window's text (to note what you see, or "
                 "to mark a part to copy); the command's next lines still go to the end of the text.\n\n"
                 "The analysis menus belong to the TIN window: Features, Matching, TIN, Image, Vector and "
                 "Utilities. Each command asks its files and parameters in dialogs when it runs, works on the "
                 "files you choose and writes its results beside them; progress shows in the status bar. "
                 "Commands that need the window's TIN say so when none is loaded. A command that is not "
                 "available in this version is shown disabled.\n\n"
                 "The stereo cursor. Once a matching exam has loaded a stereo pair and shown its two photo "
                 "windows, the TIN window moves a ground point, the cursor, through both photos, where it "
                 "shows as a red cross in the middle of each window:\n"
                 "- A and D move it west and east by the ground spacing, S and E south and north;\n"
                 "- the mouse wheel lowers or raises it by 0.06 a notch and shows it in the status bar as "
                 "\"(X, Y, Z)\" with six decimals;\n"
                 "- G asks X, Y and Z in \"Please Input XYZ\", filled with the cursor; Cancel leaves it;\n"
                 "- C and L search the loaded point pairs again in the right photo, by correlation (C) or by "
                 "least squares (L), write the pairs found to \"MatchPtPair_PtMatch.txt\" in the current "
                 "folder and show the refined points in the right photo.\n"
                 "The arrow keys in either photo window move its cross by a pixel; the cursor then becomes the "
                 "ground point where the two crosses' rays meet. The cursor moves even while the photo windows "
                 "are closed; it is then shown nowhere.\n\n"
                 "[[57648]] shows the same TIN in a second window.",
                 "",
                 "A TIN file (\".tin\"): a 32-bit triangle count, then three 36-byte corner records per "
                 "triangle (id, x, y, z and a weight), little-endian.",
                 ""});

    t.push_back({IDR_IMAGETYPE, 0, "Image windows",
                 "An image window shows a bitmap: one that a command opened (a stereogram, a result image, the "
                 "photos of a stereo pair) or the depth bitmap that [[32794]] reads. Its title is the image's "
                 "name.\n\n"
                 "A raster a command shows is drawn from its bytes: one band as grey levels, three bands or "
                 "more as colour from the first three (the first as blue, the second as green, the third as "
                 "red), two bands as a white picture. A raster whose pixels are wider than a byte (16- or "
                 "32-bit integers, 32- or 64-bit floats, such as a DEM) is not scaled to grey levels: the "
                 "window, of the raster's size, draws the first columns x rows bytes of each band shown, one "
                 "grey pixel a byte (for 32-bit pixels the top quarter of the raster, every value as four "
                 "pixels side by side), so it shows as striped noise, and the read-out gives those bytes, not "
                 "its values.\n\n"
                 "Moving the mouse over the image shows the pixel under it in the status bar, as "
                 "\"(col:12, row:40) (128)\": column and row counted from the upper-left corner, then the "
                 "pixel's value (one number for grey and palette images, three for colour ones). Outside the "
                 "image the read-out says \"(Out of range)\"; for a kind of bitmap whose pixels cannot be read "
                 "back, \"(Format not supported)\". With two image windows of a stereo pair, both read-outs "
                 "stand side by side.\n\n"
                 "The View menu zooms: [[32783@130]], [[32784@130]], [[32785@130]] and [[32824@130]]. The Edit "
                 "menu copies the image to the clipboard and pastes a picture from it. [[57603]] writes the "
                 "image as a bitmap file; [[57607]] and [[57609]] print it.\n\n"
                 "Commands draw on the image: red crosses, outlines in red, green, blue or yellow, single "
                 "points (red, or cyan while outlines are shown) and red labels. The arrow keys move the first "
                 "cross by one pixel (the main window follows it when it opened the image); L hides and shows "
                 "the labels.\n\n"
                 "A window that a command opens takes the size of its image at the window's zoom, as far as "
                 "the main window has room for it.",
                 "", "", ""});

    t.push_back({ID_VIEW_TOOLBAR, 0, "Toolbar",
                 "Shows or hides the toolbar, the row of buttons under the menu bar. A check mark beside the "
                 "item means the toolbar is shown.\n\n"
                 "The buttons, left to right: [[57600]], [[57601]], [[57603]]; [[57635]], [[57634]], "
                 "[[57637]]; [[57607]]; [[57664]] and context help ([[57669]]). Pointing at a button shows its "
                 "name beside it and what it does in the status bar; a button whose command cannot be used now "
                 "is grey. The toolbar can be dragged to any side of the window.",
                 "", "", ""});

    t.push_back({ID_VIEW_STATUS_BAR, 0, "Status bar",
                 "Shows or hides the status bar at the bottom of the main window. A check mark beside the item "
                 "means the status bar is shown.\n\n"
                 "The status bar has four parts:\n"
                 "- The wide left part shows what the menu item or button you point at does, the progress and "
                 "results of a running command (\"Reading TIN from ...\", \"Processing row = 12, col = 40...\"), "
                 "and the pixel read-out of image windows. When nothing else is shown it says \"For Help, press "
                 "F1\".\n"
                 "- CAP, NUM and SCRL show whether Caps Lock, Num Lock and Scroll Lock are on: the name is "
                 "shown while the lock is on and the part is empty while it is off. Where the window system "
                 "does not tell the program the state of the lock keys, the three names stay grey.",
                 "", "", ""});

    // ---- File

    t.push_back({ID_FILE_NEW, 0, "New",
                 "Opens a new, empty TIN window. New windows are named Quorvane1, Quorvane2 and so on; the "
                 "program starts with one when it is started without a file.",
                 "Nothing is asked.", "", ""});

    t.push_back({ID_FILE_OPEN, 0, "Open",
                 "Opens a TIN file in a new TIN window and adds it to the recent files of the File menu. A file "
                 "that is open already is not read again: its window is brought to the front.\n\n"
                 "While the file is read, the status bar shows \"Reading TIN from\" and the path, then \"Done "
                 "reading TIN.\"; a box then gives the number of triangles and the extent. A file that cannot "
                 "be read opens no window and does not enter the recent files; the status bar goes back to its "
                 "usual text.",
                 "A file dialog asks the file; it lists \"Files(*.tin)\" or all files. Cancel ends the command.\n\n"
                 "Messages when the file cannot be used:\n"
                 "- \"Open file <path> error!\": the file cannot be opened, or is not a regular file (a pipe "
                 "or a device, refused before it is opened).\n"
                 "- \"ReadTIN: Read TIN error!\": the file is not a TIN, or is shorter than its triangle count "
                 "says.\n"
                 "- \"StoreTriangle: No TIN read\": the file holds no triangle.",
                 "A TIN file (\".tin\"): a 32-bit triangle count, then three 36-byte corner records per "
                 "triangle.",
                 "Nothing."});

    t.push_back({ID_FILE_CLOSE, 0, "Close",
                 "Closes the active window. When it is the last window of a document that has changes not yet "
                 "saved, you are asked first. Ctrl+F4 closes the active window the same way.",
                 "\"Save changes to <name>?\": Yes saves the document (see [[57603]]) and closes the window (a "
                 "save that is cancelled or refused keeps it open), No closes it without saving, Cancel keeps it "
                 "open.",
                 "", ""});

    t.push_back({ID_FILE_SAVE, 0, "Save",
                 "In a TIN window: writes the TIN under its name, and all its vertices as a points file beside "
                 "it, named as the TIN without its extension plus \"_filted.pts\". A new TIN window is saved "
                 "as with [[57604]].\n\n"
                 "In an image window: writes the image as a bitmap file under its name. An image that has no "
                 "file yet (a raster shown by a command, a result, a stereogram, a pasted picture) is saved as "
                 "with [[57604]]: the dialog offers the window's title without its folder, \".bmp\" in place of "
                 "its suffix (\"scene.bmp\" for a window titled \"/data/scene.lan\"). The bitmap never replaces "
                 "a raster that a window open in the program was made from: the raster a window shows, the "
                 "photo a patch was cut from, either photo of a pair shown in two windows, the depth image of "
                 "a stereogram. An image read from a bitmap file is saved to that file all the same.\n\n"
                 "An existing file is replaced only by a whole new one; after a failed write of the TIN or the "
                 "image the document still counts as changed. When only the points file cannot be written the "
                 "TIN is saved all the same, but the window keeps its former name.",
                 "For a document without a file: a save dialog asks the name (\"Files(*.tin)\" or \"Bitmap "
                 "Files (*.bmp)\"); an existing file is replaced only after you agree. Cancel saves nothing. "
                 "\"Output file <name> would replace an input file!\" when the name is a raster an open image "
                 "window was made from, before any question whether to replace it; nothing is written and the "
                 "window stays open. \"Write file <name> error!\" when the TIN or its "
                 "points file cannot be written. For a bitmap: \"Invalid filename.\" when the file cannot be "
                 "created or replaced, \"Failed to save document.\" when it cannot be written whole, and "
                 "\"\"Cannot save DIB\"\" (the quotes are part of the text) when the window holds no bitmap that "
                 "can be stored.",
                 "", "A TIN file (\".tin\") with its points file (\"_filted.pts\"), or a bitmap file (\".bmp\")."});

    t.push_back({ID_FILE_SAVE_AS, 0, "Save As",
                 "Writes the TIN (with its \"_filted.pts\" points file, see [[57603]]) or the image under a "
                 "name you choose; the window then carries that name, and a TIN joins the recent files.",
                 "A save dialog asks the name (\"Files(*.tin)\" or \"Bitmap Files (*.bmp)\"); an existing "
                 "file is replaced only after you agree. Cancel saves nothing. \"Output file <name> would "
                 "replace an input file!\" when the name is a raster an open image window was made from, "
                 "before any question whether to replace it; nothing is written.",
                 "", "A TIN file (\".tin\") with its points file (\"_filted.pts\"), or a bitmap file (\".bmp\")."});

    t.push_back({ID_FILE_PRINT_SETUP, 0, "Print Setup",
                 "Chooses the printer, the paper size and the orientation that printing uses from now on. The "
                 "choice is kept while the program runs.",
                 "The \"Print Setup\" dialog:\n"
                 "- Name: the printers of this computer, and \"PDF file\" to write a PDF file instead (its name "
                 "is asked when you print).\n"
                 "- Size: the paper sizes the chosen printer offers.\n"
                 "- Orientation: Portrait or Landscape.\n\n"
                 "OK keeps the choice; Cancel leaves everything as it was.",
                 "", ""});

    t.push_back({ID_FILE_PRINT, 0, "Print",
                 "Prints the active window on one page, on the printer chosen in [[57606]].\n\n"
                 "A TIN window prints its drawing at the window's drawing scale (one drawing pixel a printer "
                 "dot) from the page's top-left corner; what does not fit on the page is left out.\n\n"
                 "An image window prints its whole image across the width of the page's printable area, from "
                 "its top-left corner, as high as the image's proportions ask, whatever the window's zoom; "
                 "the crosses, outlines, points and labels that commands drew over the image are printed on "
                 "the image pixels they mark.",
                 "The printer's print dialog. When the chosen printer is \"PDF file\", a save dialog "
                 "\"Print to File\" asks the file's name instead (\"PDF Files (*.pdf)\"), offering the file name of "
                 "the document's title up to its last '.' plus \".pdf\" (\"scene.pdf\" for a window titled "
                 "\"/data/scene.lan\", \"untitled.pdf\" for a document without one) in the folder of the last "
                 "file chosen in a file dialog; an existing file is replaced only once the new one is complete. "
                 "Cancel prints nothing. \"Write file <path> error!\" when the PDF file cannot be made or "
                 "written; \"The page could not be printed.\" when the printer does not take the page.",
                 "", "A PDF file, when printing to one, titled with the document's title."});

    t.push_back({ID_FILE_PRINT_PREVIEW, 0, "Print Preview",
                 "Shows the page that [[57607]] would print from the active TIN or image window, as it will "
                 "come out on the paper chosen in [[57606]]. The preview opens as large as the main window, "
                 "within the screen, and wide enough for every button of its toolbar (with smaller icons on a "
                 "narrow screen).",
                 "", "", ""});

    t.push_back({ID_FILE_MRU_FILE1, 0, "Recent files",
                 "The File menu lists the six TIN files opened last, the most recent first; choosing one opens "
                 "it as [[57601]] does. The list is kept when the program ends. A listed file that can no "
                 "longer be opened is taken off the list when you choose it.",
                 "", "The chosen TIN file.", ""});

    t.push_back({ID_APP_EXIT, 0, "Exit",
                 "Ends the program. For every document with changes not yet saved you are asked first, once "
                 "per document whatever number of windows show it; Cancel keeps the program running.",
                 "\"Save changes to <name>?\" with Yes, No and Cancel.", "", ""});

    // ---- Edit

    t.push_back({ID_EDIT_UNDO, 0, "Undo",
                 "No window of the program can undo a change, so the item is always shown disabled.", "", "",
                 ""});

    t.push_back({ID_EDIT_CUT, 0, "Cut",
                 "No window of the program can cut, so the item is always shown disabled. To take an image to "
                 "the clipboard use [[57634]].",
                 "", "", ""});

    t.push_back({ID_EDIT_COPY, 0, "Copy",
                 "In an image window: puts the whole image on the clipboard, as a picture and as a bitmap file "
                 "(so a palette image keeps its colours), for other programs or for [[57637]] in another image "
                 "window. In a TIN window the item is disabled.",
                 "", "", ""});

    t.push_back({ID_EDIT_PASTE, 0, "Paste",
                 "In an image window: replaces the window's image with the picture on the clipboard (copied "
                 "here or in another program). The image then counts as changed, so closing its window asks "
                 "whether to save it. The item is enabled only while the clipboard holds a picture; in a TIN "
                 "window it is disabled.",
                 "", "", ""});

    // ---- View (image window)

    t.push_back({ID_VIEW_ZOOMIN, IDR_IMAGETYPE, "Zoom In",
                 "Shows the image twice as large, keeping the point at the middle of the window in the middle.",
                 "", "", ""});
    t.push_back({ID_VIEW_ZOOMOUT, IDR_IMAGETYPE, "Zoom Out",
                 "Shows the image half as large, keeping the point at the middle of the window in the middle.",
                 "", "", ""});
    t.push_back({ID_VIEW_ZOOM1TO1, IDR_IMAGETYPE, "Zoom 1:1",
                 "Shows the image at its own size: one screen pixel per image pixel.", "", "", ""});
    t.push_back({ID_VIEW_ZOOM1TO5, IDR_IMAGETYPE, "Zoom 1:5",
                 "Shows the image five times as large, for looking at single pixels.", "", "", ""});

    // ---- commands of the no-document menu

    t.push_back({ID_STEREOGRAM, 0, "StereoGram",
                 "Makes a random-dot stereogram from a depth image: an 8-bit grey bitmap whose bright pixels "
                 "stand out towards the viewer. The depth image and the stereogram are shown in two image "
                 "windows side by side.\n\n"
                 "The stereogram is written into the program's current folder (not beside the depth image) as "
                 "the depth file's name without its extension plus \"_SRD.bmp\", for example relief_SRD.bmp "
                 "for relief.bmp. Its window counts as changed, so closing it asks whether to save it again "
                 "under another name.",
                 "An open dialog asks the depth image (\"Bitmap Files (*.bmp)\", \"Image File Type (*.dib)\" or "
                 "all files). Cancel ends the command.\n\n"
                 "\"The depth image must be an 8-bit bitmap!\": the chosen bitmap is a colour or other kind of "
                 "bitmap; nothing is written.",
                 "The depth bitmap (\".bmp\" or \".dib\").", "<name>_SRD.bmp in the current folder."});

    t.push_back({ID_LIDAR_BARE_EARTH, 0, "Bare Earth",
                 "Reserved for extracting the bare earth from raw LiDAR data; choosing it does nothing in this "
                 "version. The TIN menu's filters (in a TIN window) separate ground from other points.",
                 "", "", ""});

    // ---- Window

    t.push_back({ID_WINDOW_NEW, 0, "New Window",
                 "Opens another window on the active window's document, so two parts or two zooms of it can be "
                 "seen at once. The windows of one document are numbered in their titles (\"site.tin:1\", "
                 "\"site.tin:2\"); a change made in one shows in all. Closing one of them asks nothing; closing "
                 "the last one asks whether to save changes.",
                 "", "", ""});
    t.push_back({ID_WINDOW_CASCADE, 0, "Cascade",
                 "Arranges the document windows so they overlap from the top-left corner of the main window's "
                 "area, each one a title bar below and right of the one before, so every title bar stays "
                 "visible. Each window is as large as the area less this staircase, which takes at most a third "
                 "of the area's height. Windows beyond its last step start a new run of the staircase at the "
                 "top, six title-bar heights right of the last window of the run before, so the title bars "
                 "below still show their icon and the start of their title (a title stands at the left end of "
                 "its title bar, right after the icon); with very many windows the runs draw closer together, so "
                 "each window keeps at least a third of the area's width, and the title bars below then show "
                 "less of their title, at the least their icon. The active "
                 "window takes the last place and ends on top, unless windows are set to \"Stay on Top\": those take "
                 "the last places (the active one last when it is one of them) and stay above the others. "
                 "Minimised windows stay where they are.",
                 "", "", ""});
    t.push_back({ID_WINDOW_TILE_HORZ, 0, "Tile",
                 "Arranges the document windows side by side so that none overlaps another.", "", "", ""});
    t.push_back({ID_WINDOW_ARRANGE, 0, "Arrange Icons",
                 "Lines up the minimised document windows along the bottom of the main window, left to right "
                 "in the order they were opened, a new row above when one is full. Windows that are not "
                 "minimised stay where they are.",
                 "", "", ""});

    // ---- Help

    t.push_back({ID_HELP_FINDER, 0, "Help Topics",
                 "Opens this guide at its first page, with the contents beside it: the windows, then every menu "
                 "item of the three menu bars in menu order. A help window that is open already, even "
                 "minimised, comes back to the front.",
                 "", "", ""});
    t.push_back({ID_DEFAULT_HELP, 0, "Help Topics",
                 "Opens this guide at its first page, as [[57667]] does.", "", "", ""});
    t.push_back({ID_HELP, 0, "Using Help",
                 "Help is at hand in three ways:\n"
                 "- F1 while a menu item is highlighted opens the page of that item, whether or not the item can "
                 "be chosen now. F1 elsewhere opens the page of the active window.\n"
                 "- Shift+F1, or the toolbar's context-help button, changes the mouse pointer to an arrow with a "
                 "question mark; then click a menu item, a toolbar button or a window to read its page instead "
                 "of using it. Escape leaves this mode.\n"
                 "- [[57667]] in the Help menu opens the contents.\n\n"
                 "Each way brings the help window to the front, restoring it when it was minimised. In the help "
                 "window, the contents on the left list every page; links in a page lead to other pages, and "
                 "Back and Forward retrace them.",
                 "", "", ""});
    t.push_back({ID_CONTEXT_HELP, 0, "Context Help",
                 "Changes the mouse pointer to an arrow with a question mark. The next click on a menu item, a "
                 "toolbar button or a window opens its page in this guide instead of using it; Escape leaves "
                 "this mode without opening anything. See [[57670]].",
                 "", "", ""});
    t.push_back({ID_APP_ABOUT, 0, "About Quorvane",
                 "Shows the program's name, version, what it is for and its copyright in the \"About "
                 "Quorvane\" box; OK closes it.",
                 "", "", ""});

    return t;
}

} // namespace qv
