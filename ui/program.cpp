#include "ui/program.h"

Program::Program(kousuan::Random::Clock clock)
    : random(std::move(clock)), form1(random), form2(new TForm2(random, &form1))
{
    form1.setGameWindow(form2);
    form2->setCountSetting([this] { return form1.settings().count; });
}
