/*
 * Gathers the form's segment controls into fixed-order arrays of pointers that callers wire by
 * position; the widgets stay with the form, whose setupUi must have run first.
 */
#include "app/MainWindowForm.h"

#include "ui_MainWindowForm.h"

namespace tsr {

std::array<QSlider*, 14> opacitySliders(const MainWindowForm& f) {
    return {f.BONEslider,     f.DURAslider,        f.PLS_slider,      f.CNSslider,     f.DRUMslider,
            f.SINUSslider,    f.FACIALISslider,    f.StapesSlider,    f.MalleusSlider, f.INCUSlSlider,
            f.CAROTIS_slider, f.TRIGEMINUS_slider, f.VERTEBRALslider, f.TUBAslider};
}

// Index i stands for a different structure in each list: index 1 is DURAslider above, PlsColor
// here and SinusColorpickerButton below, so one list's index must not be used in another.
std::array<QRadioButton*, 13> colourSwitches(const MainWindowForm& f) {
    return {f.DuraColor,      f.PlsColor,     f.SinusColor, f.FacialisColor, f.DrumColor,
            f.StapesColor,    f.MalleusColor, f.IncusColor, f.CAROTISColor,  f.TRIGEMINUSColor,
            f.VERTEBRALcolor, f.TUBAcolor,    f.CNSColor};
}

std::array<QPushButton*, 13> colourPickers(const MainWindowForm& f) {
    return {f.DuraColorpickerButton,    f.SinusColorpickerButton,      f.FacialisColorpickerButton,
            f.CnsColorpickerButton,     f.PlsColorpickerButton,        f.DrumColorpickerButton,
            f.StapesColorpickerButton,  f.MalleusColorpickerButton,    f.IncusColorpickerButton,
            f.CarotisColorpickerButton, f.TrigeminusColorpickerButton, f.VertebralColorpickerButton,
            f.TubaColorpickerButton};
}

}  // namespace tsr
