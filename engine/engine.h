#pragma once
// (engine under construction)
