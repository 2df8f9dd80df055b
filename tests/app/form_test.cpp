// The generated main window form against the control tables: names, texts, ranges, initial values,
// tool tips, the form's own connections and the behaviour of its buttons.
#include "app/MainWindowForm.h"

#include <QAction>
#include <QApplication>
#include <QTabBar>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// GoogleTest builds a new fixture for each test, so every test starts from a window that setupUi
// has just filled, and slider moves or clicks in one test cannot reach another.
struct FormFixture : ::testing::Test {
    QMainWindow window;
    tsr::MainWindowForm form;
    void SetUp() override { form.setupUi(&window); }

    // press and release as separate events: QTest::mouseClick misses small buttons here
    static void clickAt(QWidget* w, QPoint p) {
        QTest::mousePress(w, Qt::LeftButton, {}, p);
        QTest::mouseRelease(w, Qt::LeftButton, {}, p, 10);
        // Runs the event loop briefly so that events posted by the click are handled before the
        // caller reads the button's state.
        QTest::qWait(1);
    }

    // findChild looks only at descendants, so the window itself is compared first. The result is
    // null when the name is absent and also when the object has another type, which is why callers
    // assert on it before use.
    template <typename T>
    T* find(const char* name) {
        if (window.objectName() == name) return qobject_cast<T*>(&window);
        return window.findChild<T*>(name);
    }
};

TEST_F(FormFixture, MainWindowProperties) {
    EXPECT_EQ(window.objectName(), "MainWindow");
    EXPECT_EQ(window.windowTitle(), "The Tessaroc Simulator");
    EXPECT_EQ(window.size(), QSize(1253, 827));
    EXPECT_EQ(window.windowModality(), Qt::WindowModal);
    EXPECT_TRUE(window.acceptDrops());
    EXPECT_TRUE(window.autoFillBackground());
    EXPECT_EQ(window.locale().language(), QLocale::English);
    EXPECT_EQ(window.locale().territory(), QLocale::UnitedStates);
    EXPECT_EQ(window.iconSize(), QSize(32, 32));
    EXPECT_FALSE(window.isDockNestingEnabled());
    // Tests a single bit, so other dock options may be set as well. Nesting is one of those
    // options and is ruled out by the line above.
    EXPECT_TRUE(window.dockOptions() & QMainWindow::ForceTabbedDocks);
}

// Pins the menus of the bare form. feedback::install later puts a Records action directly before
// actionExit, so a form with feedback installed no longer has these five entries.
TEST_F(FormFixture, MenusHoldTheirActionsInOrder) {
    ASSERT_NE(form.menuHelo, nullptr);
    EXPECT_EQ(form.menuHelo->title(), "File");
    EXPECT_EQ(form.menuView->title(), "Help");
    const QList<QAction*> file = form.menuHelo->actions();
    // An assertion that stops the test, because the loop below indexes the list up to 4.
    ASSERT_EQ(file.size(), 5);
    const char* names[] = {"actionActionReset", "actionLoad", "actionReplay", "actionSave", "actionExit"};
    const char* texts[] = {"Reset Session", "Open", "Replay…", "Save", "Exit"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(file[i]->objectName(), names[i]);
        // The comparison is exact: "Replay…" ends in the single ellipsis character, not in three
        // dots.
        EXPECT_EQ(file[i]->text(), texts[i]);
    }
    ASSERT_EQ(form.menuView->actions().size(), 1);
    EXPECT_EQ(form.menuView->actions()[0]->objectName(), "actionHelp");
    EXPECT_EQ(form.menuView->actions()[0]->text(), "Help");
    const QList<QAction*> bar = form.menubar->actions();
    ASSERT_EQ(bar.size(), 2);
    // The menu bar holds one action per menu, and menu() leads from that action back to the menu.
    // This also fixes the order, File before Help.
    EXPECT_EQ(bar[0]->menu(), form.menuHelo);
    EXPECT_EQ(bar[1]->menu(), form.menuView);
    EXPECT_NE(form.statusbar, nullptr);
}

// gridLayout is where the 3D view is added at run time, as the feedback tests do, so its place
// inside the central frame and its spacing decide how much room the view gets.
TEST_F(FormFixture, CentralFrameHoldsTheGridForTheView) {
    EXPECT_EQ(window.centralWidget(), form.centralwidget);
    EXPECT_EQ(form.glFrame->frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(form.glFrame->frameShadow(), QFrame::Plain);
    EXPECT_EQ(form.glFrame->lineWidth(), 1);
    EXPECT_EQ(form.glFrame->minimumSize(), QSize(256, 256));
    EXPECT_EQ(form.glFrame->maximumSize(), QSize(2048, 2048));
    EXPECT_EQ(form.hboxLayout->spacing(), 2);
    EXPECT_EQ(form.hboxLayout->contentsMargins(), QMargins(2, 2, 2, 2));
    EXPECT_EQ(form.gridLayout->spacing(), 0);
    // A layout added to another layout becomes its child, so the parent shows that the grid is
    // nested in hboxLayout and gets the 2 pixel margin around it.
    EXPECT_EQ(form.gridLayout->parent(), form.hboxLayout);
    // indexOf gives -1 for a widget that is not in the layout, so 0 shows both that the frame is
    // there and that it comes first.
    EXPECT_EQ(form.horizontalLayout_42->indexOf(form.glFrame), 0);
}

TEST_F(FormFixture, DocksAndTabs) {
    // One expected dock: where it sits, how narrow it may get, and its tab pages in order as pairs
    // of object name and visible text.
    struct Dock {
        QDockWidget* dock;
        const char* title;
        Qt::DockWidgetArea area;
        int minWidth;
        QTabWidget* tabs;
        std::vector<std::pair<const char*, const char*>> pages;
    };
    // The object names do not follow the tab order: the first page on the right is tab_7 and the
    // third on the left is plain tab. Both are checked, since code finds pages by name and users
    // by text.
    const Dock docks[] = {
        {form.dockWidget_seg_geom,
         "Visual Settings",
         Qt::RightDockWidgetArea,
         250,
         form.tabWidget_seg_geom,
         {{"tab_7", "Rendering"}, {"tab_2", "Large Segments"}, {"tab_3", "Small Segments"}}},
        {form.dockWidget_interaction,
         "Tools",
         Qt::LeftDockWidgetArea,
         212,
         form.tabWidget,
         {{"tab_4", "Navigation"}, {"tab_6", "Light"}, {"tab", "Drill"}}},
    };
    for (const Dock& d : docks) {
        SCOPED_TRACE(d.title);
        EXPECT_EQ(d.dock->windowTitle(), d.title);
        EXPECT_EQ(window.dockWidgetArea(d.dock), d.area);
        EXPECT_EQ(d.dock->minimumWidth(), d.minWidth);
        // Compared as a whole set: DockWidgetFloatable is absent, so a dock can be closed and
        // moved between the two sides but not torn off into a window of its own.
        EXPECT_EQ(d.dock->features(), QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
        EXPECT_EQ(d.dock->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
        // Stops here on another count, because widget(i) returns null for a page that does not
        // exist and the loop dereferences it.
        ASSERT_EQ(d.tabs->count(), 3);
        EXPECT_EQ(d.tabs->currentIndex(), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(d.tabs->widget(i)->objectName(), d.pages[i].first);
            EXPECT_EQ(d.tabs->tabText(i), d.pages[i].second);
        }
    }
    EXPECT_EQ(form.tabWidget->tabPosition(), QTabWidget::North);
    EXPECT_EQ(form.tabWidget->tabShape(), QTabWidget::Rounded);
}

TEST_F(FormFixture, ViewKeepsHalfTheWidthAndNoTabIsCut) {
    // A plain widget stands in for the 3D view, so no GL context is needed. Adding it to the grid
    // gives it a parent in the window, which then deletes it.
    auto* view = new QWidget;
    form.gridLayout->addWidget(view);
    // Has to be set before show(): the window then goes through its normal layout without
    // appearing on the desktop.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    for (QSize size : {QSize(1280, 1024), QSize(1600, 900), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        // Layout work follows from events, so they must be processed before the widths below
        // belong to the new size.
        QApplication::processEvents();
        // At 1280 pixels the view must keep at least 640, whatever the docks on both sides ask
        // for.
        EXPECT_GE(view->width(), size.width() / 2);
        for (QTabWidget* tabs : {form.tabWidget_seg_geom, form.tabWidget}) {
            const QTabBar* bar = tabs->tabBar();
            for (int i = 0; i < tabs->count(); ++i) {
                const QRect r = bar->tabRect(i);
                // Two ways for a tab to be cut are checked: running past the end of the bar, and
                // being narrower than its text, which would shorten the label. right() is the last
                // pixel inside the tab, so a tab 100 wide at 0 ends at 99.
                EXPECT_LE(r.right(), bar->width()) << tabs->tabText(i).toStdString();
                EXPECT_GE(r.width(), bar->fontMetrics().horizontalAdvance(tabs->tabText(i)))
                    << tabs->tabText(i).toStdString();
            }
        }
    }
}

// Expected state of one slider. An interval of 0 means that the tick interval is not checked, as
// for WarningLevelSlider, which does show ticks.
struct SliderRow {
    const char* name;
    int minimum, maximum, value;
    QSlider::TickPosition ticks;
    int interval;
};

// The rotation, elevation and position sliders start at the middle of their ranges, for example
// 130 in 0 to 260, which leaves equal travel both ways. The opacity sliders start at 0.
TEST_F(FormFixture, SlidersHaveTheirRangesAndValues) {
    const SliderRow rows[] = {
        {"Iso_value_slider", 0, 100, 0, QSlider::NoTicks, 0},
        {"stepsize_slider", 2, 32, 2, QSlider::NoTicks, 0},
        {"shadow_stepsize_slide", 2, 100, 2, QSlider::NoTicks, 0},
        {"Bone_transparency_slider", 0, 100, 0, QSlider::NoTicks, 0},
        {"rotation_slider", 0, 260, 130, QSlider::TicksAbove, 10},
        {"elevation_slider", 0, 200, 100, QSlider::TicksAbove, 10},
        {"position_slider_X", 0, 1000, 500, QSlider::TicksAbove, 100},
        {"position_slider_Y", 0, 1000, 500, QSlider::TicksAbove, 100},
        {"position_slider_Z", 0, 1000, 500, QSlider::TicksAbove, 100},
        {"WarningLevelSlider", 0, 3, 1, QSlider::TicksBelow, 0},
        {"front_clipplane_slider", 0, 100, 1, QSlider::TicksAbove, 10},
        {"SharpDrill_slider", 1, 100, 1, QSlider::NoTicks, 0},
        {"DiamondDrill_slider", 1, 100, 1, QSlider::NoTicks, 0},
        {"BONEslider", 0, 100, 0, QSlider::NoTicks, 0},
        {"DURAslider", 0, 100, 0, QSlider::NoTicks, 0},
        {"SINUSslider", 0, 100, 0, QSlider::NoTicks, 0},
        {"FACIALISslider", 0, 100, 0, QSlider::NoTicks, 0},
        {"CNSslider", 0, 100, 0, QSlider::NoTicks, 0},
        {"PLS_slider", 0, 100, 0, QSlider::NoTicks, 0},
        {"CAROTIS_slider", 0, 100, 0, QSlider::NoTicks, 0},
        {"DRUMslider", 0, 100, 0, QSlider::NoTicks, 0},
        {"StapesSlider", 0, 100, 0, QSlider::NoTicks, 0},
        {"MalleusSlider", 0, 100, 0, QSlider::NoTicks, 0},
        {"INCUSlSlider", 0, 100, 0, QSlider::NoTicks, 0},
        {"TRIGEMINUS_slider", 0, 100, 0, QSlider::NoTicks, 0},
        {"VERTEBRALslider", 0, 100, 0, QSlider::NoTicks, 0},
        {"TUBAslider", 0, 100, 0, QSlider::NoTicks, 0},
    };
    for (const SliderRow& r : rows) {
        SCOPED_TRACE(r.name);
        auto* s = find<QSlider>(r.name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->orientation(), Qt::Horizontal);
        EXPECT_EQ(s->minimum(), r.minimum);
        EXPECT_EQ(s->maximum(), r.maximum);
        EXPECT_EQ(s->value(), r.value);
        EXPECT_EQ(s->tickPosition(), r.ticks);
        if (r.interval) {
            EXPECT_EQ(s->tickInterval(), r.interval);
        }
    }
    // The count closes the table: a slider added to the form without a row here fails the test.
    // Scroll bars are not QSlider objects and do not count.
    EXPECT_EQ(window.findChildren<QSlider*>().size(), int(std::size(rows)));
}

// Texts are compared exactly, including leading spaces such as " 0" and the line break in the
// expert haptics label. Some number labels differ from their slider at first: stepsize_label reads
// "0" while its slider starts at 2, because that label changes only on dragging.
TEST_F(FormFixture, TextsOfLabelsButtonsAndGroups) {
    const std::pair<const char*, const char*> texts[] = {
        // rendering tab
        {"label_7", "Iso Value"},
        {"Isovalue_label", "0"},
        {"label_9", "Stepsize"},
        {"stepsize_label", "0"},
        {"label_10", "Shadow Stepsize"},
        {"shadow_stepsize_label", "0"},
        {"label_11", "Bone Transparency"},
        {"bone_transparency_label", "0"},
        {"BACKCOLOR_pushButton", "Change Background Color"},
        {"togglegrid_button", "Toggle Measure Grid"},
        {"togglegraphics_button", "Toggle Graphics"},
        {"toggle_stereo", "Toggle Stereo Graphics"},
        {"Restore_visual_settings", "Restore Visual Settings"},
        {"MalluesButton", "Include Malleus Segment"},
        {"IncusButton", "Include Incus Segment"},
        {"StapesButton", "Include Drum Segment"},
        {"InnerEarSpacesButton", "Include Inner Ear Spaces Segment"},
        {"ChangeDir_pushButton", "Change Dir"},
        {"ScreendumblineEdit", "Screenshots/"},
        // navigation tab: each label names what the slider under it does
        {"interaction_label_2", "Rotation"},
        {"interaction_label_3", "Elevation"},
        {"interaction_label_5", "X position"},
        {"interaction_label_6", "Y position"},
        {"interaction_label_7", "Z position"},
        {"resetNavigation_button", " Reset View"},
        {"toggle_navigation_button_3", "Move Lightsource"},
        {"toggle_pause_button", "Start Surgery"},
        {"label", "Session Timer:"},
        {"session_timer_label", "0.0"},
        {"UndoButton", "Undo Drilling"},
        {"label_2", "off"},
        {"label_3", "low"},
        {"label_4", "medium"},
        {"label_5", "high"},
        // light and drill tabs
        {"Change_lightcolor_pushButton", "Change Light Source Color"},
        {"uselight_checkbox", "Use Light Source"},
        {"light_headmount_checkbox", "Light Head Mounted"},
        {"expert_haptics_checkbox", "Show the expert\nhaptics panel"},
        {"SharpDrill_Label", " 0"},
        {"DiamondDrill_label", " 0"},
        // segment number labels
        {"BONElabe", " 0"},
        {"DURAlabel", " 0"},
        {"SINUSlabel", " 0"},
        {"FACIALISlabel", " 0"},
        {"CNSlabel", " 0"},
        {"BORDERBONElabel", " 0"},
        {"CAROTISlabel", " 0"},
        {"DRUMlabel", " 0"},
        {"STAPESlabel", " 0"},
        {"MALLUESlabel", " 0"},
        {"INCUSlabel", " 0"},
        {"TRIGlabel", " 0"},
        {"VERTEBRALlabel", " 0"},
        {"TUBAlabel", " 0"},
    };
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        // Looked up as plain QObject because the table mixes labels, buttons, check boxes and a
        // line edit. All of them offer their text through the Qt property system, so one loop
        // serves them all.
        QObject* o = window.findChild<QObject*>(name);
        ASSERT_NE(o, nullptr);
        const char* prop = qobject_cast<QGroupBox*>(o) ? "title" : "text";
        EXPECT_EQ(o->property(prop).toString(), text);
    }
    const std::pair<const char*, const char*> groups[] = {
        {"groupBox_7", "Render Controls"},       {"groupBox_19", "Visual Settings"},
        {"groupBox_51", "Segment Controls"},     {"groupBox_56", "Screenshot Folder"},
        {"groupBox_2", "Navigation Control"},    {"groupBox_3", "Navigation Settings"},
        {"groupBox", "Session Control"},         {"groupBox_50", ""},
        {"groupBox_55", "Warning Level"},        {"groupBox_4", "Clipping Plane Depth"},
        {"groupBox_5", "Light Source Settings"}, {"groupBox_52", "Drill cutting values"},
        {"groupBox_53", "Sharp drill"},          {"groupBox_54", "Diamond drill"},
    };
    for (const auto& [name, title] : groups) {
        SCOPED_TRACE(name);
        // The typed lookup also fails when an object of that name exists but is not a group box.
        auto* g = find<QGroupBox>(name);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->title(), title);
    }
    EXPECT_EQ(form.session_timer_label->textFormat(), Qt::RichText);
    EXPECT_TRUE(form.session_timer_label->hasScaledContents());
    EXPECT_EQ(form.label->textFormat(), Qt::RichText);
}

// Layout indices run from top to bottom, so neighbouring indices mean neighbouring widgets. With
// the first label at 0, the order is label 0, slider 1, next label 2, next slider 3; a widget
// inserted between them breaks a check.
TEST_F(FormFixture, NavigationLabelsSitAboveTheirSliders) {
    auto* layout = form.verticalLayout_2;
    EXPECT_EQ(layout->indexOf(form.interaction_label_2) + 1, layout->indexOf(form.rotation_slider));
    EXPECT_EQ(layout->indexOf(form.interaction_label_3) + 1, layout->indexOf(form.elevation_slider));
    EXPECT_EQ(layout->indexOf(form.rotation_slider) + 1, layout->indexOf(form.interaction_label_3));
}

TEST_F(FormFixture, CheckStatesAndToolTips) {
    // QAbstractButton is the common base of push buttons and check boxes, so both kinds fit in one
    // table.
    struct Row {
        QAbstractButton* button;
        bool checkable, checked;
        const char* tip;
    };
    const Row rows[] = {
        {form.togglegrid_button, true, true, ""},
        {form.togglegraphics_button, true, false, "Toggle graphical representation of the ear skin model."},
        {form.toggle_stereo, true, false,
         "Toggle stereo vision, currently only red/blue anaglyph stereo is available."},
        {form.resetNavigation_button, false, false, "Reset the view position and orientation."},
        {form.toggle_navigation_button_3, true, false,
         "Toggle this button to control the light source position."},
        {form.uselight_checkbox, true, true, ""},
        {form.light_headmount_checkbox, true, true, ""},
        {form.MalluesButton, true, true, ""},
        {form.IncusButton, true, true, ""},
        {form.StapesButton, true, true, ""},
        {form.InnerEarSpacesButton, true, true, ""},
        {form.expert_haptics_checkbox, true, false,
         "Shows the Haptics bar over the view: spring, damping, friction and force limit of the bur. Meant "
         "for tuning the simulation, not for training."},
        {form.toggle_pause_button, false, false, ""},
        {form.BACKCOLOR_pushButton, false, false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.button->objectName().toStdString());
        // Checkable is tested apart from checked, since a button that is not checkable always
        // reads as unchecked. toggle_pause_button is one of these: it holds no pressed state of
        // its own.
        EXPECT_EQ(r.button->isCheckable(), r.checkable);
        EXPECT_EQ(r.button->isChecked(), r.checked);
        EXPECT_EQ(r.button->toolTip(), r.tip);
    }
}

TEST_F(FormFixture, SegmentBlocksStackInTableOrder) {
    // The expected stack of segment blocks on one tab. Each entry pairs a block's title with the
    // opacity slider that must lie inside it, because the object names do not always tell:
    // PLS_slider belongs to "Inner Ear Spaces".
    struct Block {
        QWidget* tab;
        std::vector<std::pair<const char*, QSlider*>> blocks;
    };
    const Block tabs[] = {
        {form.tab_2,
         {{"Bone", form.BONEslider},
          {"Dura", form.DURAslider},
          {"Sigmoid Sinus", form.SINUSslider},
          {"Facial Nerve", form.FACIALISslider},
          {"Brain", form.CNSslider},
          {"Inner Ear Spaces", form.PLS_slider},
          {"Carotid Artery", form.CAROTIS_slider}}},
        {form.tab_3,
         {{"Drum", form.DRUMslider},
          {"Stapes", form.StapesSlider},
          {"Malleus", form.MalleusSlider},
          {"Incus", form.INCUSlSlider},
          {"Trigeminal Nerve", form.TRIGEMINUS_slider},
          {"Vertebral Artery", form.VERTEBRALslider},
          {"Eustachian Tube", form.TUBAslider}}},
    };
    for (const Block& t : tabs) {
        // The cast fails for a tab without a box layout; only in a box layout does the item index
        // mean the position in the stack.
        auto* layout = qobject_cast<QBoxLayout*>(t.tab->layout());
        ASSERT_NE(layout, nullptr);
        for (int i = 0; i < int(t.blocks.size()); ++i) {
            auto* box = qobject_cast<QGroupBox*>(layout->itemAt(i)->widget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->title(), t.blocks[i].first);
            // Walks up from the slider: its parent must be the "Opacity" group, and that group's
            // parent the very block found at this position. A slider placed in a neighbouring
            // block is caught even when all titles are right.
            auto* opacity = qobject_cast<QGroupBox*>(t.blocks[i].second->parentWidget());
            ASSERT_NE(opacity, nullptr);
            EXPECT_EQ(opacity->title(), "Opacity");
            EXPECT_EQ(opacity->parentWidget(), box);
        }
    }
    // the bone block has an empty colour group; every other switch and picker share theirs
    for (QRadioButton* sw : tsr::colourSwitches(form)) {
        auto* colour = qobject_cast<QGroupBox*>(sw->parentWidget());
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(colour->title(), "Color");
        EXPECT_TRUE(sw->text().isEmpty());
        // Radio buttons exclude each other among siblings under one parent. With exactly one per
        // group, switching one tissue's colour on leaves the others as they are.
        EXPECT_EQ(colour->findChildren<QRadioButton*>().size(), 1);
        EXPECT_EQ(colour->findChildren<QPushButton*>().size(), 1);
    }
    for (QPushButton* p : tsr::colourPickers(form)) EXPECT_TRUE(p->text().isEmpty());
}

TEST_F(FormFixture, ColourSwitchTurnsOnButNotOff) {
    window.show();
    // The page must be the current one before the click; widgets on a hidden page are not shown
    // and have no final geometry.
    form.tabWidget_seg_geom->setCurrentWidget(form.tab_2);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Six pixels from the left edge at half the height, so a button 20 high is clicked at (6, 10).
    const QPoint indicator(6, form.DuraColor->height() / 2);  // an empty label leaves only the indicator
    clickAt(form.DuraColor, indicator);
    EXPECT_TRUE(form.DuraColor->isChecked());
    // The second click hits a switch that is already on. A radio button does not clear itself when
    // clicked again, so the state must stay checked.
    clickAt(form.DuraColor, indicator);
    EXPECT_TRUE(form.DuraColor->isChecked());
    EXPECT_FALSE(form.SinusColor->isChecked());  // each switch is alone in its group
}

TEST_F(FormFixture, IncludeButtonsToggleIndependently) {
    // switches that each turn on and off on their own are checkboxes, not radio buttons
    for (QAbstractButton* b :
         {form.MalluesButton, form.IncusButton, form.StapesButton, form.InnerEarSpacesButton})
        EXPECT_NE(qobject_cast<QCheckBox*>(b), nullptr) << b->objectName().toStdString();
    EXPECT_TRUE(form.tab->isAncestorOf(form.expert_haptics_checkbox));  // the Drill tab
    window.show();
    // Page 0 is the Rendering tab, which has to be in front for its buttons to receive the clicks.
    form.tabWidget_seg_geom->setCurrentIndex(0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The four start checked. The clicks turn Mallues off, then Incus off, then Mallues on again.
    // After each click the test reads the clicked button, and twice another one as well, so
    // exclusive behaviour would show up as a change in a button nobody clicked.
    QTest::mouseClick(form.MalluesButton, Qt::LeftButton);
    EXPECT_FALSE(form.MalluesButton->isChecked());
    EXPECT_TRUE(form.IncusButton->isChecked());
    QTest::mouseClick(form.IncusButton, Qt::LeftButton);
    EXPECT_FALSE(form.IncusButton->isChecked());
    QTest::mouseClick(form.MalluesButton, Qt::LeftButton);
    EXPECT_TRUE(form.MalluesButton->isChecked());
    // Switching Mallues back on must not bring Incus back with it.
    EXPECT_FALSE(form.IncusButton->isChecked());
    EXPECT_TRUE(form.StapesButton->isChecked());
}

TEST_F(FormFixture, NumberLabelsFollowTheirSliders) {
    // opacity labels follow every value change, also programmatic ones
    const std::pair<QSlider*, QLabel*> opacity[] = {
        {form.BONEslider, form.BONElabe},
        {form.DURAslider, form.DURAlabel},
        {form.SINUSslider, form.SINUSlabel},
        {form.FACIALISslider, form.FACIALISlabel},
        {form.CNSslider, form.CNSlabel},
        {form.PLS_slider, form.BORDERBONElabel},
        {form.CAROTIS_slider, form.CAROTISlabel},
        {form.DRUMslider, form.DRUMlabel},
        {form.StapesSlider, form.STAPESlabel},
        {form.MalleusSlider, form.MALLUESlabel},
        {form.INCUSlSlider, form.INCUSlabel},
        {form.TRIGEMINUS_slider, form.TRIGlabel},
        {form.VERTEBRALslider, form.VERTEBRALlabel},
        {form.TUBAslider, form.TUBAlabel},
    };
    // Every slider gets its own number, 10 for the first up to 23 for the fourteenth, so a label
    // connected to the wrong slider shows the wrong value. None of them equals the starting value
    // 0, which matters because setValue sends no signal when nothing changes.
    int v = 10;
    for (auto [slider, label] : opacity) {
        slider->setValue(v);
        EXPECT_EQ(label->text(), QString::number(v)) << slider->objectName().toStdString();
        ++v;
    }
    // the render and drill labels follow dragging only
    const std::pair<QSlider*, QLabel*> dragged[] = {
        {form.Iso_value_slider, form.Isovalue_label},
        {form.stepsize_slider, form.stepsize_label},
        {form.shadow_stepsize_slide, form.shadow_stepsize_label},
        {form.Bone_transparency_slider, form.bone_transparency_label},
        {form.SharpDrill_slider, form.SharpDrill_Label},
        {form.DiamondDrill_slider, form.DiamondDrill_label},
    };
    for (auto [slider, label] : dragged) {
        const QString before = label->text();
        // 20 lies inside the range of all six sliders, so it is not clamped. Setting it from code
        // sends valueChanged but not sliderMoved, since no drag is in progress, and the label must
        // keep its old text.
        slider->setValue(20);
        EXPECT_EQ(label->text(), before) << slider->objectName().toStdString();
        // The drag signal is sent by hand with 17 while the slider stands at 20. The label must
        // show 17, which proves that it takes the number from the signal and does not read the
        // slider's value.
        emit slider->sliderMoved(17);
        EXPECT_EQ(label->text(), "17") << slider->objectName().toStdString();
    }
}

// The slider runs from 0 to 3 across all four columns, with one label under each step: off in
// column 0, low in 1, medium in 2, high in 3. Its starting value of 1 therefore stands for low.
TEST_F(FormFixture, WarningLevelGrid) {
    auto* grid = form.gridLayout_55;
    int row, col, rowSpan, colSpan;
    // getItemPosition returns its results through the four pointers, and the same variables are
    // filled again for each label below.
    grid->getItemPosition(grid->indexOf(form.WarningLevelSlider), &row, &col, &rowSpan, &colSpan);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(colSpan, 4);
    QLabel* labels[] = {form.label_2, form.label_3, form.label_4, form.label_5};
    for (int i = 0; i < 4; ++i) {
        grid->getItemPosition(grid->indexOf(labels[i]), &row, &col, &rowSpan, &colSpan);
        EXPECT_EQ(row, 1);
        EXPECT_EQ(col, i);
    }
}

}  // namespace
