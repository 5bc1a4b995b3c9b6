// Chinese numerals turned into decimal digits.
#pragma once


