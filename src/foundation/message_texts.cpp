// The texts of the message catalogue: the diagnostic texts of the numbered messages and the fixed
// texts of the listing, with the 1-based columns of their "#1" and "#2" placeholders (0: none).
// Texts are kept exactly, trailing blanks included; the writers measure them by their length.
#include "foundation/message_texts.hpp"

namespace lor {

// clang-format off
const message_catalogue_entry diagnostic_texts[1038] = {
    {0, 0, ""},  // 0
    {0, 0, "No message specified."},  // 1
    {0, 0, "Unexpected character."},  // 2
    {0, 0, "Size of hollerith constant exceeds remaining statement length."},  // 3
    {21, 0, "Undefined operator \"#1\"."},  // 4
    {0, 0, "Extended operator/operand is missing the last period."},  // 5
    {0, 0, "Periods can only be used to form numbers or extended operators/operands."},  // 6
    {0, 0, "Hex constant too long.  Only 32 digits are allowed."},  // 7
    {0, 0, "Octal constant too long.  Only 43 digits are allowed."},  // 8
    {0, 0, "Octal constant contains characters that are not 0-7."},  // 9
    {0, 0, "Bit constant is too long or contains characters that are not 0 or 1."},  // 10
    {0, 0, "Hex constant contains characters that are not 0-9 or A-F."},  // 11
    {0, 0, "String constant was not closed by end of statement."},  // 12
    {11, 0, "Variable \"#1\" was previously dimensioned."},  // 13
    {0, 0, "Asterisk (*) as a dimension bound was specified for an invalid dimension."},  // 14
    {0, 0, "Number of places in edit descriptor must not exceed field width."},  // 15
    {0, 0, "Array reference is not within declared array bounds."},  // 16
    {0, 0, "Length given is not valid for type character."},  // 17
    {11, 0, "Variable \"#1\" has no dimension bounds specified."},  // 18
    {0, 0, "Length field must be an integer constant or enclosed in parentheses."},  // 19
    {0, 0, "Division by zero encountered in a constant expression."},  // 20
    {0, 0, "Label of the terminator statement is missing from the DO statement."},  // 21
    {14, 0, "DO-variable \"#1\" is not a variable."},  // 22
    {14, 0, "DO-variable \"#1\" is not a scalar variable."},  // 23
    {14, 0, "DO-variable \"#1\" is not INTEGER, REAL or DOUBLE PRECISION."},  // 24
    {0, 0, "Lower bound expression of the DO statement has an error."},  // 25
    {0, 0, "Upper bound expression of the DO statement has an error."},  // 26
    {0, 0, "Increment expression of the DO statement has an error."},  // 27
    {0, 0, "Expression in an arithmetic IF is not of an allowed type."},  // 28
    {0, 0, "Expression in a logical, block, or ELSE IF must be of type logical."},  // 29
    {7, 0, "Text \"#1\" following a STOP or PAUSE is not an integer or string constant."},  // 30
    {0, 0, "Expression given in a RETURN statement is not scalar integer."},  // 31
    {0, 0, "Expression given in a RETURN statement is not scalar arithmetic."},  // 32
    {0, 0, "ASSIGN statement must include the word TO before the integer variable name."},  // 33
    {13, 0, "Identifier \"#1\" is not the name of subroutine."},  // 34
    {36, 0, "Variable or array on left of type \"#1\" cannot be assigned an expression of this type."},  // 35
    {0, 0, "FTN_TYPE has been expanded without modifying the assignment coercion."},  // 36
    {0, 0, "Expected type name for this IMPLICIT statement is missing or in error."},  // 37
    {0, 0, "IMPLICIT NONE must be the only IMPLICIT statement in the program unit."},  // 38
    {11, 0, "Variable \"#1\" must be explicitly typed."},  // 39
    {8, 0, "Array \"#1\" must be explicitly typed."},  // 40
    {0, 0, "Previous I/O control entry has already been specified."},  // 41
    {20, 0, "I/O control entry \"#1\" may not be specified in this I/O statement."},  // 42
    {0, 0, "Invalid unit specifier."},  // 43
    {0, 0, "Format specifier is not a statement label, asterisk, or other legal form."},  // 44
    {0, 0, "Form of record specification used is not valid here."},  // 45
    {0, 0, "Invalid syntax for the INQUIRE statement."},  // 46
    {0, 0, "External name was expected, but not found."},  // 47
    {27, 0, "Name enclosed in slashes \"#1\" is not the name of a named common block."},  // 48
    {13, 0, "Identifier \"#1\" specified with a SAVE attribute is not a variable."},  // 49
    {0, 0, "I/O control entry's operand is not a specific type."},  // 50
    {0, 0, "Unknown I/O control entry begins at the current column."},  // 51
    {0, 0, "Unknown statement type was passed to the I/O statement parser."},  // 52
    {0, 0, "Implied DO list in this I/O statement is not terminated by a right parenthesis."},  // 53
    {0, 0, "Item involved in the transfer is incorrectly specified."},  // 54
    {0, 0, "Statement unrecognizable as any known statement type."},  // 55
    {0, 0, "Expression or variable value of this I/O control element is invalid."},  // 56
    {0, 0, "A constant expression was expected at this position."},  // 57
    {0, 0, "An internal procedure cannot appear in a BLOCK DATA."},  // 58
    {0, 0, "INTERFACEs may not have a CONTAINS statement."},  // 59
    {0, 0, "Extra text encountered after this statement is ignored."},  // 60
    {0, 0, "Only constants are allowed in this expression."},  // 61
    {0, 0, "Argument U is required but was not found."},  // 62
    {0, 0, "Colon in this key specification is missing."},  // 63
    {0, 0, "Colon in this substring reference is missing."},  // 64
    {0, 0, "Expression in a subarray must have type integer."},  // 65
    {0, 0, "Expression in a subarray must be scalar."},  // 66
    {0, 0, "Substring denoted by this expression is not within declared length of string."},  // 67
    {0, 0, "Only simple parameters and constants are allowed in this expression."},  // 68
    {0, 0, "Only formal parameters and constants are allowed in this expression."},  // 69
    {51, 0, ".NOT. cannot be applied to an expression of type \"#1\"."},  // 70
    {51, 0, ".LOC. cannot be applied to an expression of type \"#1\"."},  // 71
    {68, 0, "Negation or unary plus cannot be applied to an expression of type \"#1\"."},  // 72
    {0, 0, "Internal Error -- unknown_unary_operator."},  // 73
    {0, 0, "Concatenation is valid only on character strings."},  // 74
    {0, 0, "Arithmetic operations are not allowed between these types of operands."},  // 75
    {0, 0, "Comparisons are not allowed between these types of operands."},  // 76
    {0, 0, "Only equality comparisons can be made on complex values."},  // 77
    {0, 0, "Logical operations are invalid between these types of operands."},  // 78
    {0, 0, "Internal Error -- unknown_binary_operator."},  // 79
    {0, 0, "Vector output parameter to this vector function is missing."},  // 80
    {2, 0, "\"#1\" is not the formal name of an argument to this interface or intrinsic."},  // 81
    {0, 0, "If keyword name DIM is used, then it must be the second argument."},  // 82
    {0, 0, "Intrinsic function requires at least two arguments."},  // 83
    {0, 0, "Too many arguments are specified to this intrinsic function."},  // 84
    {0, 0, "At least one argument is required to this intrinsic function."},  // 85
    {0, 0, "Intrinsic function call has the wrong number of arguments."},  // 86
    {0, 0, "Intrinsic function argument has the wrong type."},  // 87
    {0, 0, "Intrinsic function argument has the wrong dimensionality."},  // 88
    {0, 0, "All arguments to this intrinsic function must have same type."},  // 89
    {0, 0, "All arguments to this intrinsic function must have same shape."},  // 90
    {0, 0, "Function reference must include an argument list."},  // 91
    {0, 0, "Statement cannot be translated into the target language."},  // 92
    {0, 0, "Symbolic constant must be a simple scalar entity."},  // 93
    {0, 0, "Symbolic constant must not be defined more than once in a program unit."},  // 94
    {0, 0, "Equals sign is not at the expected column in this assignment statement."},  // 95
    {0, 0, "Internal error -- assignment_shape_unknown."},  // 96
    {0, 0, "Left side of an assignment is not a scalar or array shape."},  // 97
    {40, 0, "Shape mismatch: Shape of left side is \"#1\" and shape of right side is not."},  // 98
    {0, 0, "Intrinsic function call could not be converted to the target language."},  // 99
    {0, 0, "Left and right sides have different number of dimensions in array assignment."},  // 100
    {0, 0, "DO loop was inserted here."},  // 101
    {0, 0, "Statement type has been added, but not assigned to a statement order group."},  // 102
    {0, 0, "Statement must occur earlier in the program unit."},  // 103
    {0, 0, "MOX intrinsic function could not be inserted because of a name conflict."},  // 104
    {0, 0, "An ELSEWHERE or OTHERWISE statement was converted to an ELSE statement."},  // 105
    {0, 0, "ENDWHERE statement was converted to an ENDIF statement."},  // 106
    {0, 0, "Statement contains an invalid argument to a reduction function."},  // 107
    {0, 0, "Expression from the following statement was assigned to this temporary."},  // 108
    {0, 0, "Logical if ends on a non-executable statement. "},  // 109
    {0, 0, "Forall statement ends on a non-executable statement."},  // 110
    {17, 0, "DO loop ends on #1 statement."},  // 111
    {0, 0, "Block IF or block WHERE has not been closed."},  // 112
    {0, 0, "DO loop has not been closed."},  // 113
    {0, 0, "Forall has not been closed."},  // 114
    {18, 0, "Statement label \"#1\" was referenced but never defined in this program unit."},  // 115
    {0, 0, "Each DO-WHILE DO-loop must be terminated by a separate ENDDO statement."},  // 116
    {8, 0, "Label \"#1\" on non-executable statement cannot be branched to. "},  // 117
    {12, 0, "Branch to \"#1\" was not added to the flow graph for the current statement."},  // 118
    {0, 0, "Unreachable statement."},  // 119
    {8, 0, "Label \"#1\" is not the label of a format statement."},  // 120
    {26, 0, "Definition of the label \"#1\" is not unique.  An earlier definition exists."},  // 121
    {0, 0, "ELSEIF occurred with no matching Block IF."},  // 122
    {0, 0, "ELSE occurred with no matching Block IF."},  // 123
    {0, 0, "ENDIF occurred with no matching Block IF."},  // 124
    {0, 0, "ENDDO occurred with no matching DO or DO-WHILE."},  // 125
    {0, 0, "DO loop is improperly nested."},  // 126
    {0, 0, "IF block is improperly nested."},  // 127
    {0, 0, "Logical or arithmetic IF converted to block IF or single statement IF."},  // 128
    {0, 0, "ENTRY statement may appear only within a SUBROUTINE or a FUNCTION."},  // 129
    {0, 0, "Internal Error -- illegal_do_bound."},  // 130
    {0, 0, "Internal Error -- illegal_expression."},  // 131
    {0, 0, "Structure field name may not be the same as an operator name."},  // 132
    {0, 0, "Data edit descriptor width must be positive."},  // 133
    {0, 0, "Position edit descriptor width must be positive."},  // 134
    {0, 0, "This I/O Control list does not specify an I/O UNIT."},  // 135
    {0, 0, "Standard internal UNITs must have default character type."},  // 136
    {0, 0, "Arrays with more than 7 dimensions are nonstandard."},  // 137
    {0, 0, "Exceeded limit on the number of dimensions allowed for an array."},  // 138
    {0, 0, "DO loop was standardized by rerolling it."},  // 139
    {0, 0, "Two-label IF was converted to a logical IF and (possibly) a GOTO."},  // 140
    {38, 0, "Dummy argument or allocatable array \"#1\" may not be equivalenced."},  // 141
    {25, 0, "Function or entry name \"#1\" may not be equivalenced."},  // 142
    {22, 0, "The EQUIVALENCE set (#1) has only one object."},  // 143
    {0, 0, "Same storage unit occurred more than once in a storage sequence in EQUIVALENCE."},  // 144
    {14, 0, "Record name \"#1\" cannot be used in an EQUIVALENCE statement."},  // 145
    {15, 0, "Common block /#1/ contains both character and non-character data."},  // 146
    {0, 0, "Variables from different COMMON blocks may not be equivalenced."},  // 147
    {0, 0, "Equivalence would cause leftward extension of a common block."},  // 148
    {40, 0, "Actual argument to statement function \"#1\" is of the wrong type."},  // 149
    {0, 0, "Only last value of this variable is assigned."},  // 150
    {0, 0, "IF and assignment were converted to an assignment using MAX or MIN."},  // 151
    {0, 0, "IF statement that ensured the zero-trip condition has been deleted."},  // 152
    {0, 0, "Loop iteration peeled off to remove wrap-around index variable."},  // 153
    {0, 0, "Statement inserted to save the initial value of an induction variable."},  // 154
    {0, 0, "END statement was missing on this compilation unit."},  // 155
    {18, 0, "Internal Error : #1"},  // 156
    {0, 0, "Variable name is required at this point."},  // 157
    {16, 0, "Variable name \"#1\" is too long."},  // 158
    {5, 0, "Is (#1) in the loop beginning at this statement?"},  // 159
    {0, 0, "Multiple assignment statement was changed to two or more single assignments."},  // 160
    {0, 0, "DO loop which had no executable statements was deleted."},  // 161
    {0, 0, "Statement copied during loop peeling to remove a wrap-around variable."},  // 162
    {0, 0, "IF statement was inserted when a wrap-around variable was removed."},  // 163
    {0, 0, "Bounds of this DO loop were changed because of interchanging triangular loops."},  // 164
    {0, 0, "Loop was distributed."},  // 165
    {0, 0, "Condition from the IF statement at this line was assigned to a temporary."},  // 166
    {0, 0, "IF loop ending here was transformed into a DO loop."},  // 167
    {0, 0, "Loop within this IF construct was copied to remove a variable increment."},  // 168
    {0, 0, "Loop will not be vectorized because the bounds are modified within the loop."},  // 169
    {0, 0, "Statement modifies a DO loop bound of an enclosing loop."},  // 170
    {0, 0, "BEGIN USING TEMPORARY statement was inserted."},  // 171
    {0, 0, "END USING TEMPORARY statement was inserted."},  // 172
    {35, 0, "Definition of statement function \"#1\" refers to itself."},  // 173
    {0, 0, "BYTE or BIT statement converted to approximately equivalent INTEGER statements."},  // 174
    {0, 0, "Loop partially unrolled to improve scalar performance."},  // 175
    {0, 0, "Statement copied while unrolling a scalar loop."},  // 176
    {0, 0, "Group name in this NAMELIST statement was previously defined."},  // 177
    {0, 0, "Expression in this statement is too complicated to handle."},  // 178
    {0, 0, "Right parenthesis that matches this left parenthesis is missing."},  // 179
    {0, 0, "Variable list is missing from this list-directed I/O statement."},  // 180
    {0, 0, "Two consecutive IFs converted to a single IF-THEN-ELSE block."},  // 181
    {0, 0, "Backward substitution of a variable name in this statement."},  // 182
    {25, 0, "Assigned GOTO variable \"#1\" is not a scalar."},  // 183
    {13, 0, "Identifier \"#1\" following GOTO in an assigned goto must be a variable name."},  // 184
    {25, 0, "Assigned GOTO variable \"#1\" is not an integer."},  // 185
    {0, 0, "Statement is not any of the possible GOTO statements."},  // 186
    {0, 0, "Scalar integer expression must follow the label list in a computed GOTO."},  // 187
    {12, 0, "Variable  \"#1\" in ASSIGN statement must be scalar."},  // 188
    {11, 0, "Variable \"#1\" in ASSIGN statement must be a variable name."},  // 189
    {11, 0, "Variable \"#1\" in ASSIGN must be an integer."},  // 190
    {9, 61, "Routine #1 requires the parallel STACKSIZE must be at least #2 bytes."},  // 191
    {0, 0, "ELSE IF statement must be followed by the keyword THEN."},  // 192
    {0, 0, "Converting IF to DO advanced DO variables by one iteration."},  // 193
    {0, 0, "Reduction function in this statement is not vectorizable."},  // 194
    {0, 0, "Comma was expected here but not found."},  // 195
    {0, 0, "Left parenthesis was expected here but not found."},  // 196
    {0, 0, "Right parenthesis was expected here but not found."},  // 197
    {0, 0, "Unexpected symbol."},  // 198
    {0, 0, "Identifier was expected here but not found."},  // 199
    {0, 0, "Name is not a legal external identifier."},  // 200
    {54, 0, "Data dependence involving this line due to variable \"#1\"."},  // 201
    {0, 0, "Two-version loop was created here."},  // 202
    {0, 0, "End of this statement was encountered unexpectedly."},  // 203
    {0, 0, "Illegal statement label."},  // 204
    {0, 0, "Array declared and referenced with different number of subscripts."},  // 205
    {16, 0, "Definition of \"#1\" conflicts with this use."},  // 206
    {0, 0, "Range of first letters specified in this IMPLICIT statement is invalid."},  // 207
    {0, 0, "Integer was expected here but not found."},  // 208
    {0, 0, "Intent specifier was expected here but not found."},  // 209
    {0, 0, "File name appears twice in this PROGRAM statement."},  // 210
    {0, 0, "Buffer length must be between 1 and 24."},  // 211
    {0, 0, "RLP parameter must be specified only once."},  // 212
    {0, 0, "File name was not previously defined."},  // 213
    {0, 0, "Error in FORALL index specification."},  // 214
    {0, 0, "Incorrect type or shape of the optional logical expression."},  // 215
    {0, 0, "Integer encountered was too large to represent internally."},  // 216
    {0, 0, "Format item requires a leading integer."},  // 217
    {0, 0, "Hollerith with invalid length encountered."},  // 218
    {0, 0, "Closing > is missing from this format expression."},  // 219
    {0, 0, "Format item is not repeatable."},  // 220
    {0, 0, "Repetition factor must be greater than zero."},  // 221
    {1, 0, "#1 statement has an invalid parameter."},  // 222
    {0, 0, "Array cannot be allocated or freed dynamically."},  // 223
    {0, 0, "Too many messages (or program notations) were issued for this compilation unit."},  // 224
    {0, 0, "Compiler directive does not have correct syntax."},  // 225
    {0, 0, "Compiler directive is ignored because an autoprocess directive is in effect."},  // 226
    {0, 0, "Compiler directive appears inside a user specified process."},  // 227
    {0, 0, "Array not declared or statement function declared after executable statements."},  // 228
    {0, 0, "Invalid statement found inside a block data subprogram."},  // 229
    {0, 0, "Missing operand."},  // 230
    {0, 0, "Arithmetic expression expected but not found."},  // 231
    {0, 0, "Unary operator has more than one operand."},  // 232
    {0, 0, "Operator was not expected here."},  // 233
    {0, 0, "Illegal escape sequence."},  // 234
    {0, 0, "Bit operations are only valid on operands of type bit."},  // 235
    {0, 0, "Error in intrinsic function argument."},  // 236
    {0, 0, "Intrinsic function requires at least one array argument."},  // 237
    {0, 0, "Scalar expression expected."},  // 238
    {14, 0, "Array bound \"#1\" is neither a dummy argument nor in a common block."},  // 239
    {0, 0, "Length specified for this data type is illegal."},  // 240
    {0, 0, "Dummy argument specified with an \"out\" INTENT attribute but used as if \"inout\"."},  // 241
    {0, 0, "Argument is not of the type specified in the interface block."},  // 242
    {0, 0, "Argument is not of the shape specified in the interface block."},  // 243
    {0, 0, "Function or subroutine was specified with different number of arguments."},  // 244
    {0, 0, "Vector output argument is incorrectly specified."},  // 245
    {0, 0, "FORALL statement is incorrectly specified."},  // 246
    {0, 0, "Illegal use of index variable."},  // 247
    {0, 0, "Intrinsic argument cannot have this value."},  // 248
    {0, 0, "Error in bound expression of allocated array."},  // 249
    {0, 0, "Interface block is not properly formed."},  // 250
    {0, 0, "Error in alternate return specifier."},  // 251
    {15, 0, "FORALL index \"#1\" is not used in the assignment part of this statement."},  // 252
    {0, 0, "File already being included."},  // 253
    {0, 0, "Mixed array/vector notation."},  // 254
    {0, 0, "Illegal vector type.  Must be arithmetic or bit."},  // 255
    {0, 0, "Error in array reference."},  // 256
    {0, 0, "OPTIONS statement must be the first statement in the program."},  // 257
    {12, 0, "Intrinsic \"#1\" may not be used as an actual argument."},  // 258
    {0, 0, "Intrinsic functions not allowed here."},  // 259
    {0, 0, "Intrinsic function is not allowed in a constant expression."},  // 260
    {0, 0, "Vector syntax specified incorrectly."},  // 261
    {0, 0, "SAVE statement conflicts with earlier SAVE statements."},  // 262
    {0, 0, "An identifier was specified with SAVE attributes more than once."},  // 263
    {17, 0, "Dummy argument \"#1\" cannot be specified with a SAVE attribute."},  // 264
    {2, 0, "\"#1\" lives in a common block; specify the SAVE attribute on the whole block, not the parts."},  // 265
    {0, 0, "Illegal expression for Q8 special call argument."},  // 266
    {0, 0, "Q8 special call has too many arguments."},  // 267
    {0, 0, "Right square bracket was expected but not found."},  // 268
    {0, 0, "Semicolon vector syntax not accepted by this product."},  // 269
    {0, 0, "Assumed size arrays must specify the upper bound of the assumed size dimension."},  // 270
    {0, 0, "Illegal index expression."},  // 271
    {0, 0, "Assembler jump instructions may invalidate vectorization elsewhere."},  // 272
    {15, 0, "Include file \"#1\" not found."},  // 273
    {0, 0, "RETURN from main PROGRAM."},  // 274
    {11, 0, "The name \"#1\" has been used in order to remove a preprocessor-inserted intrinsic conflict."},  // 275
    {48, 0, "Optimization inhibited: the common block name \"#1\" cannot be renamed."},  // 276
    {44, 0, "Optimization inhibited: the function name \"#1\" cannot be renamed."},  // 277
    {46, 0, "Optimization inhibited: the subroutine name \"#1\" cannot be renamed."},  // 278
    {48, 0, "Optimization inhibited: the main program name \"#1\" cannot be renamed."},  // 279
    {50, 0, "Optimization inhibited: the function entry name \"#1\" cannot be renamed."},  // 280
    {52, 0, "Optimization inhibited: the subroutine entry name \"#1\" cannot be renamed."},  // 281
    {53, 0, "Optimization inhibited: the external function name \"#1\" cannot be renamed."},  // 282
    {39, 0, "Optimization inhibited: the variable \"#1\" cannot be renamed."},  // 283
    {0, 0, "Global variable renamed as an iteration local variable."},  // 284
    {0, 0, "Statement contains too many continuation lines."},  // 285
    {5, 0, "Is \"#1\" a permutation vector?"},  // 286
    {0, 0, "Increment of the DO statement must not be zero."},  // 287
    {0, 0, "DO-variable is being assigned within the loop."},  // 288
    {0, 0, "Bad formatting for an internal file."},  // 289
    {0, 0, "Mask expression in a WHERE statement must be of type logical."},  // 290
    {0, 0, "Invalid character found in this constant."},  // 291
    {0, 0, "External call in this statement prevents optimization of the program unit."},  // 292
    {0, 0, "Named common block of this type prevents optimization of the program unit."},  // 293
    {0, 0, "Multiple initialization of the same variable is not allowed."},  // 294
    {0, 0, "Multiple declaration of variable."},  // 295
    {20, 0, "Initialization of \"#1\" by this constant is not allowed."},  // 296
    {0, 0, "Number of items in the variable list is not the same as in the constant list."},  // 297
    {0, 0, "Character variable must have a length of one character."},  // 298
    {0, 0, "Constant must have a value in the range 0 through 255."},  // 299
    {15, 0, "Transfer into #1 block is prohibited."},  // 300
    {0, 0, "Elements in unnamed common blocks must not be initialized."},  // 301
    {0, 0, "Elements in named common blocks must be initialized within a block data subprogram."},  // 302
    {12, 0, "The array \"#1\" can not have adjustable dimension."},  // 303
    {9, 0, "Scalar \"#1\" is last assigned conditionally."},  // 304
    {0, 0, "Necessary synchronization makes scalar mode preferable."},  // 305
    {0, 0, "IF loop beginning here was transformed into a DO loop."},  // 306
    {0, 0, "Unsubscripted arrays not permitted in expressions and assignment statements."},  // 307
    {0, 0, "Illegal expression in an argument to Fortran system subroutine or function."},  // 308
    {39, 0, "Optimization inhibited: the variable \"#1\" cannot be renamed."},  // 309
    {0, 0, "Standard FMT specifiers must have default character type."},  // 310
    {0, 0, "Dummy arguments and pointees may not appear in a NAMELIST statement."},  // 311
    {0, 0, "Length of the constant is too long."},  // 312
    {0, 0, "Loop nesting replaced by a matrix multiplication intrinsic call."},  // 313
    {0, 0, "Extra text encountered after this statement is ignored."},  // 314
    {0, 0, "Unsubscripted array names not permitted in argument expressions."},  // 315
    {0, 0, "WHERE construct was converted to an IF construct."},  // 316
    {0, 0, "Statement was converted from array notation to serial form."},  // 317
    {0, 0, "Unable to translate this statement into serial form."},  // 318
    {0, 0, "Cannot do performance instrumentation because of name conflicts."},  // 319
    {0, 0, "Execution flow from this statement has been unconditionally resolved."},  // 320
    {0, 0, "Too little concurrentizable code."},  // 321
    {0, 0, "Cannot do performance instrumentation because of calls with alternate returns."},  // 322
    {0, 0, "Include nesting level has been exceeded."},  // 323
    {0, 0, "Statement deleted because of scalar optimization."},  // 324
    {0, 0, "Loop is empty or is zero-trip."},  // 325
    {10, 54, "Routine \"#1\" not inlined/IPAed. Non-scalar argument \"#2\" is passed into scalar."},  // 326
    {10, 0, "Routine \"#1\" not inlined/IPAed. Actual and formal parameter counts differ."},  // 327
    {10, 44, "Routine \"#1\" not inlined/IPAed. Parameter \"#2\" is a non-array passed into array."},  // 328
    {10, 53, "Routine \"#1\" not inlined/IPAed. Shape of parameter \"#2\" is unknown."},  // 329
    {10, 47, "Routine \"#1\" not inlined/IPAed. Common block \"#2\" item counts differ."},  // 330
    {10, 52, "Routine \"#1\" not inlined/IPAed. Common block item \"#2\" has a shape mismatch."},  // 331
    {10, 52, "Routine \"#1\" not inlined/IPAed. Common block item \"#2\" has a type mismatch."},  // 332
    {10, 48, "Routine \"#1\" not inlined/IPAed. External name \"#2\" has unresolvable conflict."},  // 333
    {10, 44, "Routine \"#1\" not inlined/IPAed. Parameter \"#2\" cannot conform without linearizing."},  // 334
    {10, 0, "Routine \"#1\" was inlined/IPAed. "},  // 335
    {10, 44, "Routine \"#1\" not inlined/IPAed. Parameter \"#2\" has type mismatch. "},  // 336
    {0, 0, "Named 'MOXCOM' common block, conflicts with a reserved preprocessor common block name."},  // 337
    {0, 0, "Compilation unit is too large to record calling tree information."},  // 338
    {0, 0, "Compilation unit is too large to optimize."},  // 339
    {0, 0, "Output translation inhibited by a special parallel directive."},  // 340
    {0, 0, "A dynamic array is referenced in the statement without bound information."},  // 341
    {0, 0, "Intrinsic or user function is referenced in the statement."},  // 342
    {33, 0, "Incompatible storage class for \"#1\"."},  // 343
    {10, 0, "Routine \"#1\" not inlined/IPAed. Space limitations exceeded."},  // 344
    {0, 0, "Loop has been fused with others to reduce overhead. "},  // 345
    {14, 0, "Initialized \"#1\" is declared with a conflicting type/shape."},  // 346
    {14, 0, "Initialized \"#1\" is declared with a conflicting type/shape."},  // 347
    {5, 0, "END #1 statement found unexpectedly."},  // 348
    {5, 40, "END #1 statement must be preceded by a #2 declaration."},  // 349
    {36, 0, "Structure name is missing from the #1 declaration."},  // 350
    {46, 0, "Structure name has been used previously in a #1 declaration."},  // 351
    {0, 0, "END UNION statement must be preceded by a UNION statement."},  // 352
    {0, 0, "END UNION statement must be used inside a STRUCTURE declaration block."},  // 353
    {0, 0, "UNION statement must be used inside a STRUCTURE declaration block."},  // 354
    {0, 0, "UNION statement must not be preceded by a UNION statement."},  // 355
    {0, 0, "MAP statement must be used inside a STRUCTURE declaration block."},  // 356
    {0, 0, "MAP statement must be preceded by a UNION statement."},  // 357
    {0, 0, "END MAP statement must be preceded by a MAP statement."},  // 358
    {0, 0, "END MAP statement must be used inside a STRUCTURE declaration block."},  // 359
    {0, 0, "MAP/ENDMAP statements must have at least one field-declaration."},  // 360
    {0, 0, "At least two MAP/ENDMAP statements must appear within a UNION/ENDUNION."},  // 361
    {51, 0, "Type references must be defined prior to use in a #1 statement."},  // 362
    {55, 0, "Field names cannot be defined more than once within a #1 declaration block."},  // 363
    {34, 0, "This statement is not allowed in #1 declaration blocks."},  // 364
    {16, 0, "The field-name #1 has not been defined in the associated structure."},  // 365
    {0, 0, "The %FILL pseudo-name cannot be dimensioned."},  // 366
    {0, 0, "Illegal number of subscripts in ARRAY."},  // 367
    {0, 0, "Too many arguments in function or subroutine."},  // 368
    {0, 0, "Too many labels in computed GOTO."},  // 369
    {0, 0, "An invalid option qualifier has been encountered."},  // 370
    {0, 0, "Invalid intrinsic function name."},  // 371
    {0, 0, "Cannot reference format label here."},  // 372
    {0, 0, "Improper DO or WHILE statement."},  // 373
    {0, 0, "The type cast implied by the statement function cannot be performed."},  // 374
    {0, 0, "Function result has not been assigned a value."},  // 375
    {36, 0, "Nonstandard CALL to function name \"#1\"."},  // 376
    {45, 0, "Illegal functional reference to SUBROUTINE \"#1\"."},  // 377
    {0, 0, "Double precision complex is an invalid constant."},  // 378
    {34, 0, "Nested loops with same variable \"#1\"."},  // 379
    {9, 0, "Scalar \"#1\" is last assigned conditionally."},  // 380
    {0, 0, "Variable used before defined."},  // 381
    {0, 0, "Variable must be an array."},  // 382
    {0, 0, "Dimension must be a constant."},  // 383
    {11, 0, "Variable \"#1\" was never assigned a label."},  // 384
    {27, 0, "Possible use of variable \"#1\" before its definition."},  // 385
    {0, 0, "This unit cannot be optimized because of an indeterminable flow graph."},  // 386
    {0, 0, "Range of first letters specified in this IMPLICIT statement is invalid."},  // 387
    {0, 0, "The preceding parallel and/or synchronization region/section is not closed."},  // 388
    {0, 0, "Invalid parameters in the PARALLEL region or PARALLEL DO directive."},  // 389
    {0, 0, "This directive should be inside of a parallel region."},  // 390
    {0, 0, "Parallel constructs are not contained in the same statement flow-control block."},  // 391
    {0, 0, "Invalid parallel construct name."},  // 392
    {0, 0, "A closing parallel directive must be preceded by an opening parallel directive."},  // 393
    {0, 0, "Invalid ORDERED SECTION directive."},  // 394
    {15, 0, "Transfer into #1 block inhibits optimization."},  // 395
    {0, 0, "Multiple declaration of variable."},  // 396
    {0, 0, "Compiler directive does not have correct syntax."},  // 397
    {8, 0, "Array \"#1\" marked non-vector in a subroutine/function call."},  // 398
    {41, 0, "Directive contradicts directive at line #1; both are ignored."},  // 399
    {17, 0, "The field name \"#1\" has an illegal adjustable dimension."},  // 400
    {21, 0, "Assumed relation:  \"#1\"."},  // 401
    {26, 0, "Optimization from pass: \"#1\" is inhibited because of data structure overflow."},  // 402
    {27, 0, "Possible use of variable \"#1\" before its definition."},  // 403
    {17, 0, "Dependences for #1 are ignored in this loop."},  // 404
    {0, 0, "Call is assumed to be concurrent."},  // 405
    {0, 0, "This directive was overridden by a previous directive."},  // 406
    {25, 76, "Stack usage for routine #1 is unknown, parallel STACKSIZE must be at least #2 bytes."},  // 407
    {37, 0, "Duplicate declaration of procedure \"#1\"."},  // 408
    {0, 0, "Vector loop best executed in software pipelined mode."},  // 409
    {0, 0, "Cleanup-loop for loop unrolling added."},  // 410
    {15, 0, "Loop unrolled #1 times to improve scalar performance."},  // 411
    {0, 0, "Optimization was disabled. "},  // 412
    {0, 0, "Loop was asserted serial by directive."},  // 413
    {0, 0, "No optimizable statements found. "},  // 414
    {0, 0, "This loop contains unoptimizable input or output statements."},  // 415
    {46, 0, "This loop contains an unoptimizable call to \"#1\"."},  // 416
    {0, 0, "This loop contains one or more non-optimizable statements."},  // 417
    {46, 0, "Non-optimizable variable or expression type \"#1\" found."},  // 418
    {0, 0, "Non-optimizable intrinsic found."},  // 419
    {53, 0, "Optimization prevented by reference(s) to variable \"#1\"."},  // 420
    {0, 0, "Non-optimizable operator found."},  // 421
    {0, 0, "Nested IFs found."},  // 422
    {0, 0, "ELSE IF construct found."},  // 423
    {0, 0, "GOTO statement found."},  // 424
    {0, 0, "Not an inner loop."},  // 425
    {0, 0, "Non-integer loop control variable found."},  // 426
    {0, 0, "Inner loop structure is too complex."},  // 427
    {0, 0, "Scalar mode determined best."},  // 428
    {0, 0, "No parallelism detected."},  // 429
    {0, 0, "Too many dependence arcs. Please try -noarclimit."},  // 430
    {0, 0, "Too many loop orderings."},  // 431
    {0, 0, "Non-stride-1 references found."},  // 432
    {0, 0, "Dependences require too much synchronization. "},  // 433
    {0, 0, "Statements with alternate-returns inhibit loop-optimization."},  // 434
    {0, 0, "Not enough loop iterations."},  // 435
    {0, 0, "Not enough work. "},  // 436
    {45, 0, "Loop replaced by call to optimized routine \"#1\"."},  // 437
    {0, 0, "Array temporary required."},  // 438
    {10, 0, "Routine \"#1\" analyzed interprocedurally."},  // 439
    {10, 0, "Routine \"#1\" not saved for inlining/IPA."},  // 440
    {10, 50, "Routine \"#1\" not inlined/IPAed. Structure field \"#2\" was not saved."},  // 441
    {10, 48, "Routine \"#1\" not inlined/IPAed. Global symbol \"#2\" has type mismatch."},  // 442
    {10, 43, "Routine \"#1\" not inlined/IPAed. Argument \"#2\" missing actual array."},  // 443
    {10, 44, "Routine \"#1\" not inlined/IPAed. Parameter \"#2\" has a class mismatch."},  // 444
    {10, 44, "Routine \"#1\" not inlined/IPAed. Parameter \"#2\" whole array does not conform."},  // 445
    {10, 0, "Routine \"#1\" not inlined/IPAed. Empty function."},  // 446
    {0, 0, "One or more branches out of or into loop inhibited loop-optimization."},  // 447
    {33, 0, "A non-parallelizable operation (#1) was found."},  // 448
    {45, 0, "Block loop for strip mining with block size #1."},  // 449
    {45, 0, "Strip loop for strip mining with block size #1."},  // 450
    {47, 0, "Cleanup loop for strip-mining with block size #1."},  // 451
    {0, 0, "Concurrentization pragmas inhibit optimization in this area."},  // 452
    {0, 0, "Independent index set not found for this loop."},  // 453
    {0, 0, "Dependence analysis aborted, arclimit exceeded. Please try -noarclimit."},  // 454
    {0, 0, "Invalid tiling argument-list in this TILE directive."},  // 455
    {0, 0, "Invalid tiling loop-index-list in this TILE directive."},  // 456
    {25, 0, "Non-tilable loop-index \"#1\" in TILE directive."},  // 457
    {17, 0, "Dummy argument \"#1\" may not appear in a common block."},  // 458
    {5, 0, "The #1 directive is not used as a declaration."},  // 459
    {0, 0, "Operands are not conformable."},  // 460
    {0, 0, "Compiler directive does not have correct syntax."},  // 461
    {24, 0, "Automatic data object \"#1\" cannot be in EQUIVALENCE statements."},  // 462
    {0, 0, "Illegal use of an intrinsic function."},  // 463
    {0, 0, "Array declared with non-integer bounds."},  // 464
    {0, 0, "Name of record is the same as the defining structure name."},  // 465
    {0, 0, "Vector-notation to serial translation inhibited by this statement."},  // 466
    {0, 0, "Intrinsic may not be used as an actual argument."},  // 467
    {0, 0, "Octal constant too long; has been truncated on the left to 43 octal digits."},  // 468
    {0, 0, "Hexadecimal constant too long; has been truncated on the left to 32 nibbles."},  // 469
    {0, 0, "Vector subscripts with a rank greater than one not allowed."},  // 470
    {28, 0, "Allocated temporary array \"#1\" because of vector to serial translation."},  // 471
    {10, 0, "Routine \"#1\" not inlined/IPAed because it is a formal parameter."},  // 472
    {10, 0, "Routine \"#1\" not inlined/IPAed at user's request."},  // 473
    {10, 44, "Routine \"#1\" not inlined/IPAed. Parameter \"#2\" should be a routine."},  // 474
    {0, 0, "The masking expression does not contain a vector operand."},  // 475
    {0, 0, "A non-assignment statement is prohibited under WHERE construct."},  // 476
    {0, 0, "A non-vector assignment is prohibited under WHERE construct."},  // 477
    {0, 0, "The shape of the vector definition does not match the shape of the mask."},  // 478
    {10, 50, "Routine \"#1\" not inlined/IPAed. Actual argument \"#2\" has an unknown shape."},  // 479
    {10, 51, "Routine \"#1\" not inlined/IPAed. Actual parameter \"#2\" is based on a pointer."},  // 480
    {10, 0, "Routine \"#1\" not inlined/IPAed. An actual parameter was missing."},  // 481
    {0, 0, "An implied DO's index variable must be of type INTEGER."},  // 482
    {0, 0, "An implied DO's lower bound expression must be of type INTEGER."},  // 483
    {0, 0, "An implied DO's upper bound expression must be of type INTEGER."},  // 484
    {0, 0, "An implied DO's increment expression must be of type INTEGER."},  // 485
    {0, 0, "An implied DO's index variable must be a scalar variable."},  // 486
    {0, 0, "An implied DO's lower bound expression must be a scalar expression."},  // 487
    {0, 0, "An implied DO's upper bound expression must be a scalar expression."},  // 488
    {0, 0, "An implied DO's increment expression must be a scalar expression."},  // 489
    {0, 0, "Lower bound, upper bound or increment expression of the implied DO is missing."},  // 490
    {0, 0, "An implied DO loop was expected but not found."},  // 491
    {0, 0, "All items in an array constructor must be of the same type."},  // 492
    {0, 0, "Ignoring unparsed logical expression in assertion."},  // 493
    {10, 0, "Routine \"#1\" not inlined/IPAed. It contains a variable of type pointer."},  // 494
    {0, 0, "This unit cannot be optimized because of the NLS directive."},  // 495
    {10, 51, "Routine \"#1\" not inlined/IPAed. Actual parameter \"#2\" is of unknown length."},  // 496
    {1, 40, "#1 does not exist or is not readable: \"#2\"."},  // 497
    {1, 30, "#1 has appeared previously: \"#2\"."},  // 498
    {1, 24, "#1 missing in switch: \"#2\"."},  // 499
    {1, 23, "#1 needed in switch: \"#2\"."},  // 500
    {1, 27, "#1 option < 2, cannot set #2 switch."},  // 501
    {1, 25, "#1 previously defined: \"#2\"."},  // 502
    {1, 32, "#1 switch was set previously: \"#2\"."},  // 503
    {2, 36, "\"#1\" too big; using maximum value: #2."},  // 504
    {20, 0, "Ambiguous switch: \"#1\"."},  // 505
    {9, 18, "Cannot \"#1\" and \"#2\" the same routine."},  // 506
    {19, 28, "Cannot have both \"#1\" and \"#2\"."},  // 507
    {11, 17, "Cannot do #1 or #2 when reading from stdin."},  // 508
    {13, 29, "Do not need #1 for switch: \"#2\"."},  // 509
    {11, 22, "Duplicate #1 names: \"#2\"."},  // 510
    {23, 0, "Duplicate filenames: \"#1\"."},  // 511
    {19, 0, "Duplicate names: \"#1\"."},  // 512
    {10, 22, "Error in #1 switch: \"#2\"."},  // 513
    {20, 0, "Error when setting #1 name."},  // 514
    {28, 37, "File name appears in both \"#1\" and \"#2\"."},  // 515
    {31, 0, "Incompatible switch setting: \"#1\"."},  // 516
    {9, 29, "Invalid #1 option setting: \"#2\"."},  // 517
    {9, 29, "Invalid #1 switch setting: \"#2\"."},  // 518
    {26, 0, "Invalid switch setting: \"#1\"."},  // 519
    {49, 0, "Invalid character after equal sign for switch: \"#1\"."},  // 520
    {18, 0, "Invalid switch: \"#1\"."},  // 521
    {18, 21, "Invalid switch: \"#1=#2\"."},  // 522
    {31, 40, "Library name appears in both \"#1\" and \"#2\"."},  // 523
    {5, 0, "No \"#1\" option found."},  // 524
    {5, 0, "No \"#1\" switch found."},  // 525
    {25, 37, "No equal sign needed in #1 switch: \"#2\"."},  // 526
    {27, 0, "No file name for switch: \"#1\"."},  // 527
    {31, 40, "Routine name appears in both \"#1\" and \"#2\"."},  // 528
    {55, 0, "String after equal sign longer than three characters \"#1\"."},  // 529
    {9, 0, "Switch \"#1\" does not require a file name."},  // 530
    {16, 30, "The number of \"#1\" exceeds: \"#2\"."},  // 531
    {27, 0, "Too many files under the  #1 directory."},  // 532
    {23, 0, "Unknown file switch: \"#1\"."},  // 533
    {25, 0, "Unrecognizable string: \"#1\"."},  // 534
    {0, 0, "A DO loop with a trip-count of one was deleted."},  // 535
    {9, 26, "Invalid #1 encountered: \"#2\"."},  // 536
    {0, 0, "Invalid command line."},  // 537
    {9, 0, "Invalid #1 file."},  // 538
    {4, 0, "No #1 file given."},  // 539
    {0, 0, "Cannot build file names with input from stdin."},  // 540
    {0, 0, "Length of function should not be specified twice."},  // 541
    {11, 0, "The file \"#1\" is not an inlining/IPA library.  It is ignored."},  // 542
    {0, 0, "Unable to retrieve the correct message."},  // 543
    {17, 0, "No file in the \"#1\" directory.  It is ignored."},  // 544
    {22, 0, "Ignoring I/O option \"#1\"."},  // 545
    {0, 0, "Length specified for this data type is invalid. Will use the default length."},  // 546
    {0, 0, "This unit cannot be optimized because the lengths of names or constants are too long."},  // 547
    {0, 0, "Non-tilable loop part of imperfect nest."},  // 548
    {0, 0, "Non-parallelizable loop part of a triangular loop."},  // 549
    {0, 0, "Non-tilable loop part of a triangular loop."},  // 550
    {0, 0, "Non-tilable loop dependence cycle. "},  // 551
    {0, 0, "Non-tilable loop assumed dependence."},  // 552
    {0, 0, "Non-tilable loop one dimensional with order."},  // 553
    {0, 0, "This directive was ignored because manual inlining/IPA was not enabled."},  // 554
    {61, 0, "Subprogram used as function or vice versa; inlining/IPA of \"#1\" failed."},  // 555
    {18, 0, "Inlining/IPA of \"#1\" failed because of the type of statement."},  // 556
    {32, 0, "Invalid second statement for a #1 statement."},  // 557
    {45, 48, "Unrolling of this loop was not done because #1 #2."},  // 558
    {0, 0, "Statement should appear within a Parallel DO block."},  // 559
    {0, 0, "Optimization caused too many continuations to be generated."},  // 560
    {0, 0, "Peeling of this loop was not done because it has no loop index."},  // 561
    {0, 0, "Peeling of this loop was not done because its increment is not constant."},  // 562
    {0, 0, "Peeling of this loop was not done because its increment is zero."},  // 563
    {12, 0, "Intrinsic \"#1\" could not be converted to target precision."},  // 564
    {0, 0, "Statement cannot follow compiler directive."},  // 565
    {0, 0, "Statement should not appear more than once within a Parallel DO block."},  // 566
    {0, 0, "Referenced construct is either not defined or not currently open."},  // 567
    {0, 0, "Statement should have a construct name reference."},  // 568
    {0, 0, "CASE statement appeared outside of a SELECT CASE construct."},  // 569
    {0, 0, "CASE or END SELECT statement is improperly nested."},  // 570
    {0, 0, "END SELECT statement does not match an open SELECT CASE construct."},  // 571
    {15, 0, "Text library \"#1\" missing."},  // 572
    {0, 0, "Can not optimize programs containing a DICTIONARY statement."},  // 573
    {0, 0, "Problems building the data dependence graph."},  // 574
    {0, 0, "Parallel Sections should not be nested."},  // 575
    {0, 0, "Construct names should not be defined on this statement."},  // 576
    {0, 0, "Name not defined in the current parallel section construct."},  // 577
    {0, 0, "Multiple definitions of the same Parallel Sections name."},  // 578
    {0, 0, "Defined construct is already in use in a different context."},  // 579
    {0, 0, "This directive does not apply to any loop and has been ignored."},  // 580
    {0, 0, "This directive was overridden by a subsequent directive."},  // 581
    {0, 0, "This directive is not adjacent to the loop it affects."},  // 582
    {0, 0, "NLS specified via command line, but environment variable \"LANG\" is not defined."},  // 583
    {33, 0, "Error in setlocale with locale \"#1\"."},  // 584
    {0, 0, "Type mismatch for a floating-point scanf parameter."},  // 585
    {0, 0, "Preprocessor has modified the format string to resolve argument type mismatch(es)."},  // 586
    {0, 0, "Format string not optimized; it ends with \"%\"."},  // 587
    {0, 0, "Format string was not optimized; it ends with \"%*\"."},  // 588
    {0, 0, "Format string not optimized; it  ends on a size specifier."},  // 589
    {0, 0, "Format string is not optimized because string is too long."},  // 590
    {0, 0, "Format string is not optimized; it contains an unrecognizable conversion specifier."},  // 591
    {0, 0, "Format string is not optimized; it contains a very large field width specifier."},  // 592
    {0, 0, "Format string is not optimized; it ends on a number."},  // 593
    {0, 0, "Format string is not optimized; it contains an unterminated \"[\"."},  // 594
    {0, 0, "Format string is not optimized; there are not enough arguments."},  // 595
    {0, 0, "Format string was not examined for I/O strength reduction because string has too many arguments."},  // 596
    {0, 0, "Format string is not optimized; it contains a non-positive field width."},  // 597
    {0, 0, "Variable has been subscripted that is not an array."},  // 598
    {0, 0, "Variable referenced in substring expression is not a character variable."},  // 599
    {0, 0, "Unsubscripted symbol found in an implied DO list."},  // 600
    {0, 0, "Substring expression found in an implied DO list."},  // 601
    {24, 0, "Automatic data object \"#1\" may not be initialized."},  // 602
    {37, 0, "Attempting to initialize an object \"#1\" that is not a variable."},  // 603
    {0, 0, "IO strength reduction should not be invoked unless FILE is defined."},  // 604
    {0, 0, "Converting argument to pointer-to-FILE."},  // 605
    {18, 0, "Inlining/IPA of \"#1\" failed because too many routines were inlined."},  // 606
    {0, 0, "Optimization in presence of ON statement may cause incorrect results."},  // 607
    {0, 0, "This message is no longer used."},  // 608
    {0, 0, "Invalid attribute in type declaration statement."},  // 609
    {11, 0, "Variable \"#1\" with INTENT/OPTIONAL attribute must be a dummy argument."},  // 610
    {17, 0, "Dummy argument \"#1\" may not be allocatable."},  // 611
    {0, 0, "Non-sequence derived type cannot be a subfield of a sequence derived type."},  // 612
    {0, 0, "TYPE references must not be inside of a non-derived type declaration block."},  // 613
    {0, 0, "RECURSIVE was not expected in type declaration."},  // 614
    {0, 0, "SEQUENCE or PRIVATE statements should be specified before any derived type component definition."},  // 615
    {0, 0, "Invalid nested derived types found."},  // 616
    {5, 0, "END #1 statement was missing from this compilation unit."},  // 617
    {0, 0, "Element types in structure constructor do not match types in definition."},  // 618
    {0, 0, "Previous character length selector has already been specified."},  // 619
    {0, 0, "There must not be more than one subfield reference with nonzero rank."},  // 620
    {1, 0, "#1 name must not be the same as any intrinsic type name."},  // 621
    {0, 0, "The stride on subscript triplets must not be zero."},  // 622
    {37, 0, "Non-sequence derived type variable \"#1\" in COMMON or EQUIVALENCE statement."},  // 623
    {0, 0, "Result of this intrinsic does not conform with the left hand side."},  // 624
    {10, 44, "Argument #1 does not conform with argument #2."},  // 625
    {0, 0, "The DIM argument should be integer and  scalar."},  // 626
    {0, 0, "DIM argument should be less than the rank of the array."},  // 627
    {0, 0, "Size of the SHAPE argument of intrinsic reshape should be constant."},  // 628
    {0, 0, "Preprocessor does not support this feature."},  // 629
    {0, 0, "Type less constants are not allowed within array constructors."},  // 630
    {0, 0, "Mixing of data types is not allowed within array constructors."},  // 631
    {0, 0, "Byte or typeless constants are not allowed in Select case expressions."},  // 632
    {60, 0, "More than one actual argument listed for formal parameter \"#1\"."},  // 633
    {0, 0, "Each case value must be of the same type as case expression."},  // 634
    {0, 0, "Case expression and case values must be logical, integer or character."},  // 635
    {0, 0, "Only initialization expressions are allowed in case value lists."},  // 636
    {0, 0, "Case value range using a colon must not be used for logical case expressions."},  // 637
    {0, 0, "Case-value-ranges must not overlap."},  // 638
    {0, 0, "Only rank one arrays are allowed as this argument."},  // 639
    {0, 0, "Only scalars are allowed as this argument."},  // 640
    {0, 0, "Dimension of argument is illegal in this intrinsic."},  // 641
    {0, 0, "MASK argument should be type logical."},  // 642
    {14, 42, "Module name \"#1\" is not in text library \"#2\"."},  // 643
    {0, 0, "Unable to open temporary file name."},  // 644
    {0, 0, "Repeat factor must be a nonzero unsigned constant."},  // 645
    {10, 0, "Pointer \"#1\" is not allowed in DATA statements."},  // 646
    {0, 0, "IF-to-BLOCK-IF conversion was not done because of compiler limitations."},  // 647
    {0, 0, "At least two operands in the expression have different shapes."},  // 648
    {0, 0, "Function or subroutine call has invalid argument list."},  // 649
    {0, 0, "WHERE block is improperly nested."},  // 650
    {0, 0, "ELSEWHERE occurred with no matching Block WHERE."},  // 651
    {0, 0, "ENDWHERE occurred with no matching Block WHERE."},  // 652
    {9, 0, "Object \"#1\" has a type which is not allowed in a DATA statement."},  // 653
    {0, 0, "Transfer to ELSEWHERE or ENDWHERE non-branch target statement is prohibited."},  // 654
    {69, 0, "Type references were declared in a different type prior to use in a #1 statement."},  // 655
    {0, 0, "Cannot translate parameter/data statement."},  // 656
    {0, 0, "All arguments after the first keyword argument must be keyword arguments."},  // 657
    {39, 46, "Ambiguity between specific interfaces #1 and #2."},  // 658
    {0, 0, "An expression is expected here."},  // 659
    {0, 0, "Arguments in generic did not correspond to any specific procedure."},  // 660
    {0, 0, "This intrinsic is not supported."},  // 661
    {0, 0, "Zero sized array bound is not supported in the target language."},  // 662
    {0, 0, "Array constructors or array structure components are not allowed here."},  // 663
    {0, 0, "Bad iteration count for implied DO loop."},  // 664
    {0, 0, "Inlining/IPA not performed because preprocessor does not inline/IPA Fortran 90 internal procedures."},  // 665
    {0, 0, "Object found in DATA statement has invalid type."},  // 666
    {36, 0, "Constraint:  The construct name on #1 is not a DO construct."},  // 667
    {14, 0, "Constraint:  #1 is not in range of any DO construct."},  // 668
    {2, 0, "\"#1\" appears more than once in this dummy argument list."},  // 669
    {23, 0, "Defined generic name \"#1\" is in use in a different context."},  // 670
    {18, 0, "Actual argument \"#1\" is not a valid specific external procedure."},  // 671
    {11, 0, "Function \"#1\" can not be declared as an array. "},  // 672
    {0, 0, "A block data subprogram  cannot contain an INTERFACE statement."},  // 673
    {2, 0, "\"#1\" has more than one explicit specific INTERFACE."},  // 674
    {0, 0, "An intrinsic that has been already used cannot appear in an EXTERNAL statement."},  // 675
    {0, 0, "An internal procedure cannot appear in an interface block."},  // 676
    {0, 0, "Illegal data-initialization of dummy argument."},  // 677
    {1, 0, "#1 is not a constant or a constant expression."},  // 678
    {15, 37, "The variable \"#1\" was placed on the #2 list."},  // 679
    {15, 0, "The variable \"#1\" was not listed in either the SHARED or LOCAL list."},  // 680
    {2, 0, "\"#1\" has assumed-size or assumed-shape but is not a dummy argument array."},  // 681
    {15, 0, "The variable \"#1\" was expected to be a deferred-shape array."},  // 682
    {0, 0, "Number of items in the variable list is not the same as in the constant list."},  // 683
    {0, 0, "Syntax of this DATA statement cannot be checked and may be incorrect."},  // 684
    {0, 0, "Cannot translate this statement because of enclosing implied DOs."},  // 685
    {0, 0, "Nested internal procedures are not allowed."},  // 686
    {70, 0, "Attribute contradictions in type declaration statement for variable \"#1\"."},  // 687
    {60, 0, "Attribute contradictions in type declaration statement for #1 attribute."},  // 688
    {11, 0, "Variable \"#1\" with a PARAMETER attribute should have an initialization expression."},  // 689
    {0, 0, "Lefthand side of the pointer assignment does not have correct POINTER attribute."},  // 690
    {0, 0, "Righthand side of the pointer assignment does not have correct POINTER/TARGET attributes."},  // 691
    {28, 0, "KIND argument of intrinsic #1 is not evaluatable."},  // 692
    {0, 0, "Access attribute PRIVATE and PUBLIC can appear only in a MODULE."},  // 693
    {2, 37, "\"#1\" is not a valid local name for \"#2\"."},  // 694
    {0, 0, "Rename specification was expected here but not found."},  // 695
    {2, 0, "\"#1\" is not a valid MODULE name."},  // 696
    {0, 0, "Loop is executed in reverse order to improve scalar performance."},  // 697
    {0, 0, "Loop is conditionally executed in reverse order to improve scalar performance."},  // 698
    {11, 0, "Constant \"#1\" can not be an element of a COMMON block."},  // 699
    {11, 0, "Constant \"#1\" was previously used in a conflicting way."},  // 700
    {0, 0, "The I/O control list specifier ADVANCE= must be present with the value NO."},  // 701
    {18, 0, "RESULT variable \"#1\" was previously typed in FUNCTION statement."},  // 702
    {20, 0, "Function or ENTRY \"#1\" with RESULT specified cannot appear in any specification statement."},  // 703
    {2, 0, "\"#1\" is not a valid RESULT name."},  // 704
    {0, 0, "Missing result-name specification for RESULT."},  // 705
    {0, 0, "Invalid statement found inside a MODULE."},  // 706
    {0, 0, "Invalid syntax for the READ statement."},  // 707
    {0, 0, "Invalid syntax for the WRITE statement."},  // 708
    {18, 0, "Pointer of type \"#1\" cannot be associated with a target of this type."},  // 709
    {0, 0, "Left and right sides have different number of dimensions in pointer assignment."},  // 710
    {2, 0, "\"#1\" of type CHARACTER can not be specified with assumed-length."},  // 711
    {0, 0, "IF loop beginning here was transformed into a DO WHILE loop."},  // 712
    {0, 0, "IF loop ending here was transformed into a DO WHILE loop."},  // 713
    {18, 0, "Function result \"#1\" may not have the TARGET attribute."},  // 714
    {2, 0, "\"#1\" may not have a POINTER attribute."},  // 715
    {20, 0, "Allocatable array \"#1\" may not be initialized."},  // 716
    {18, 0, "RESULT variable \"#1\" is not allowed in DATA, SAVE, COMMON or EQUIVALENCE statements."},  // 717
    {9, 0, "Object \"#1\" found in DATA statement has invalid type."},  // 718
    {24, 0, "Automatic data object \"#1\" cannot appear in a NAMELIST Statement."},  // 719
    {20, 0, "Allocatable array \"#1\" found in NAMELIST statements."},  // 720
    {38, 0, "Attempting to equivalence an object \"#1\" which is not a variable."},  // 721
    {2, 0, "\"#1\" may not be initialized."},  // 722
    {13, 0, "Identifier \"#1\" in COMMON statement is not a variable."},  // 723
    {24, 0, "Automatic data object \"#1\" cannot be in COMMON statements."},  // 724
    {24, 0, "Automatic data object \"#1\" cannot be specified with a SAVE attribute."},  // 725
    {20, 0, "Allocatable array \"#1\" cannot be specified with a SAVE attribute."},  // 726
    {20, 0, "Allocatable array \"#1\" found in COMMON statements."},  // 727
    {10, 80, "Routine \"#1\" not saved for inlining/IPA because it contains a static variable \"#2\"."},  // 728
    {10, 0, "Routine \"#1\" not saved for inlining/IPA because it contains an alternate return argument."},  // 729
    {10, 0, "Routine \"#1\" not saved for inlining/IPA because it contains an ENTRY statement."},  // 730
    {10, 0, "Routine \"#1\" not saved for inlining/IPA because it contains a namelist."},  // 731
    {10, 0, "Routine \"#1\" not saved for inlining/IPA because it contains an undefined struct, union or enum tag."},  // 732
    {10, 0, "Routine \"#1\" not saved for inlining/IPA because is an internal procedure."},  // 733
    {11, 0, "Variable \"#1\" must be of default length."},  // 734
    {10, 0, "Routine \"#1\" not saved for inlining/IPA because it contains syntax errors."},  // 735
    {10, 0, "Routine \"#1\" not saved for inlining/IPA because it contains untranslatable Fortran 90 constructs."},  // 736
    {10, 0, "Routine \"#1\" not saved for inlining/IPA because it contains an unoptimizable construct."},  // 737
    {41, 0, "Invalid user supplied private variable \"#1\" in TILE directive."},  // 738
    {39, 0, "Found user supplied private variable \"#1\" in TILE directive."},  // 739
    {0, 0, "User requested skipping processing of routine."},  // 740
    {0, 0, "Multiple type declaration of variable; Using previous type."},  // 741
    {10, 0, "Routine \"#1\" not saved for inlining/IPA because it was not seen."},  // 742
    {14, 0, "Whole array \"#1\" must not be specified in this context; subscript it."},  // 743
    {57, 0, "Loop data dependence information not generated because: #1."},  // 744
    {34, 0, "In a pointer assignment, vector \"#1\" is found in the subscript of a target object."},  // 745
    {0, 0, "Kind value is illegal."},  // 746
    {0, 0, "Optimization was disabled because of this directive."},  // 747
    {0, 0, "Inlining/IPA was disabled because of this directive."},  // 748
    {10, 0, "Routine \"#1\" not saved for inlining/IPA because directives in it prevent optimization."},  // 749
    {0, 0, "Arithmetic IF is an obsolescent feature under Fortran 90."},  // 750
    {0, 0, "Real or double precision DO variables are obsolescent under Fortran 90."},  // 751
    {0, 0, "Real or double precision DO loop control expressions are obsolescent under Fortran 90."},  // 752
    {0, 0, "Shared DO termination statements are obsolescent under Fortran 90."},  // 753
    {0, 0, "DO termination on a statement other than END DO or CONTINUE is obsolescent under Fortran 90."},  // 754
    {0, 0, "Alternate return syntax is obsolescent under Fortran 90."},  // 755
    {0, 0, "The PAUSE statement is obsolescent under Fortran 90."},  // 756
    {0, 0, "The H edit descriptor is obsolescent under Fortran 90."},  // 757
    {0, 0, "The ASSIGN statement is obsolescent under Fortran 90."},  // 758
    {0, 0, "The assigned GO TO statement is obsolescent under Fortran 90."},  // 759
    {0, 0, "Assigned FORMAT specifiers are obsolescent under Fortran 90."},  // 760
    {0, 0, "Branching to an END IF statement from outside its IF block is obsolescent under Fortran 90."},  // 761
    {0, 0, "Obsolete option inline_and_remove, replacing with inline_and_copy."},  // 762
    {0, 0, "IF nesting limit exceeded."},  // 763
    {37, 0, "Wrong arguments for system routine \"#1\"; EXTERNAL assumed."},  // 764
    {10, 86, "Routine \"#1\" not saved for inlining/IPA because of a dynamic array/character string \"#2\"."},  // 765
    {0, 0, "This statement, loop or IF block is prohibited under FORALL construct."},  // 766
    {0, 0, "Directive does not start in column 1; line ignored."},  // 767
    {0, 0, "Bad continuation line; line ignored."},  // 768
    {0, 0, "Variable in predicate is undefined."},  // 769
    {0, 0, "Variable not recognized; set to true."},  // 770
    {0, 0, "Orphaned ELSEIFDEF."},  // 771
    {0, 0, "Orphaned ELSEIF."},  // 772
    {0, 0, "Orphaned ELSE."},  // 773
    {0, 0, "Orphaned ENDIF."},  // 774
    {0, 0, "Duplicate ELSE."},  // 775
    {0, 0, "Invalid token."},  // 776
    {0, 0, "Directive after ENABLE ignored."},  // 777
    {0, 0, "%var redeclaration; directive ignored."},  // 778
    {0, 0, "Variable enabled more than once."},  // 779
    {0, 0, "Variable not declared."},  // 780
    {0, 0, "Left parenthesis missing after $SET."},  // 781
    {0, 0, "Directive ignored."},  // 782
    {0, 0, "Missing '=' sign."},  // 783
    {0, 0, "Incorrect value for $SET directive."},  // 784
    {0, 0, "Missing ')' in $SET directive."},  // 785
    {0, 0, "No directive specified."},  // 786
    {0, 0, "Directive after IFDEF ignored."},  // 787
    {0, 0, "Directive after IF ignored."},  // 788
    {0, 0, "Directive after ELSEIFDEF ignored."},  // 789
    {0, 0, "Directive after ELSEIF ignored."},  // 790
    {0, 0, "Directive after ELSE ignored."},  // 791
    {0, 0, "Directive after ENDIF ignored."},  // 792
    {0, 0, "IF directive should be alone; directive ignored."},  // 793
    {0, 0, "ELSEIFDEF directive should be alone; directive ignored."},  // 794
    {0, 0, "ELSEIF directive should be alone; directive ignored."},  // 795
    {0, 0, "ELSE directive should be alone; directive ignored."},  // 796
    {0, 0, "ENDIF directive should be alone; directive ignored."},  // 797
    {0, 0, "Unknown directive."},  // 798
    {0, 0, "Percent sign was not followed by 'config'."},  // 799
    {0, 0, "Include directive file unknown."},  // 800
    {0, 0, "Include stack overflow."},  // 801
    {0, 0, "ID too long; truncated."},  // 802
    {0, 0, "Second quote is missing."},  // 803
    {0, 0, "Quote is missing."},  // 804
    {0, 0, "Second double quote is missing."},  // 805
    {0, 0, "Double quote is missing."},  // 806
    {0, 0, "Second dot is missing."},  // 807
    {0, 0, "First dot is missing."},  // 808
    {17, 0, "Dummy argument \"#1\" cannot be specified with a STATIC attribute."},  // 809
    {2, 0, "\"#1\" in individual parts of a common block cannot be specified with a STATIC attribute."},  // 810
    {24, 0, "Automatic data object \"#1\" cannot be specified with a STATIC attribute."},  // 811
    {13, 0, "Identifier \"#1\" specified with a STATIC attribute is not a variable."},  // 812
    {17, 49, "Dummy argument \"#1\" cannot be specified with a \"#2\" attribute."},  // 813
    {2, 0, "\"#1\" can not have both EXTERNAL and INTRINSIC attributes in the same scoping unit."},  // 814
    {0, 0, "Illegal syntax in logical expression within compiler directive."},  // 815
    {0, 0, "Second (matching/closing) continuation character was expected. "},  // 816
    {11, 0, "Variable \"#1\" with INTENT attribute must not be a dummy procedure."},  // 817
    {0, 0, "Use of whitespace does not conform to freeform standard."},  // 818
    {0, 0, "%var redeclaration; value reset to FALSE."},  // 819
    {0, 0, "Syntax errors detected in processing internal procedure information."},  // 820
    {0, 0, "This message is no longer used."},  // 821
    {10, 0, "Routine \"#1\" cannot be inlined/IPAed because of name conflicts."},  // 822
    {16, 0, "SAVE added for #1 because of a possible use before definition."},  // 823
    {0, 0, "A defined operator name must have between 1 and 31 letters (A-Z only)."},  // 824
    {0, 0, "Invalid \"OPERATOR ( defined-operator )\" in a generic spec."},  // 825
    {0, 0, "Invalid \"ASSIGNMENT ( = )\" in a generic spec."},  // 826
    {42, 0, "ORDER required because of a call at line #1."},  // 827
    {48, 0, "ORDER required because of input/output at line #1."},  // 828
    {57, 68, "ORDER required because of dependence involving variable #1 at line #2."},  // 829
    {11, 30, "Procedure #1 specified in an #2 interface has the wrong number of parameters."},  // 830
    {61, 0, "Parameter has an invalid INTENT or OPTIONAL attribute in an #1 interface."},  // 831
    {28, 49, "Procedures specified in an #1 interface must be #2."},  // 832
    {17, 0, "Dummy procedure #1 not declared EXTERNAL."},  // 833
    {0, 0, "Substring denoted by this expression is not within declared length of string."},  // 834
    {14, 0, "COMMON block #1 specified in PRIVATE clause is not a partially-shared COMMON."},  // 835
    {0, 0, "Kind parameter used does not match exponent of constant."},  // 836
    {0, 0, "A blank include-file is not allowed."},  // 837
    {0, 0, "This input or output statement inhibits loop optimization. "},  // 838
    {51, 0, "This statement contains an unoptimizable call to \"#1\"."},  // 839
    {0, 0, "This statement inhibits loop-optimization because of branches out of or into loop."},  // 840
    {0, 0, "This statement contains alternate-returns which inhibit loop optimization."},  // 841
    {0, 0, "This statement contains attributes that inhibit loop-optimization."},  // 842
    {56, 0, "Optimization was disabled because of directive at line #1."},  // 843
    {0, 0, "MODULE PROCEDUREs may only be specified in a generic INTERFACE."},  // 844
    {10, 75, "Routine \"#1\" not inlined/IPAed.  Need -inline_looplevel/-ipa_looplevel >= #2 to inline/IPA."},  // 845
    {0, 0, "This structure declaration is too complex to translate into derived types."},  // 846
    {10, 54, "Routine \"#1\" not inlined/IPAed because of structure \"#2\".  "},  // 847
    {11, 0, "Variable \"#1\" not privatized due to global scope and reference in called procedure."},  // 848
    {36, 0, "Some loop-carried dependencies (<=|#1|) were eliminated by scalar replacement."},  // 849
    {0, 0, "Cannot evaluate initialization expression."},  // 850
    {0, 0, "The target machine supports different type of pointers."},  // 851
    {0, 0, "\"CDIR$ INTEGER\" directive is found and the integer promotion is off."},  // 852
    {0, 0, "The external functions specified in \"CDIR$ VFUNCTION\" directive should exist."},  // 853
    {2, 0, "\"#1\" directive is ignored and there is no action taken."},  // 854
    {25, 0, "Statement function call #1 has the wrong number of arguments."},  // 855
    {0, 0, "Multiple initialization of the same variable."},  // 856
    {0, 0, "Nonstandard initialization of named COMMON outside of BLOCKDATA."},  // 857
    {20, 32, "Initialization of \"#1\" by this #2 constant is not correct."},  // 858
    {0, 0, "Hollerith data is initializing more than one element of an array."},  // 859
    {47, 0, "The corresponding dummy argument of constant \"#1\" may have a different integer precision."},  // 860
    {2, 0, "\"#1\" cannot be translated into the target language."},  // 861
    {10, 0, "Routine \"#1\" not saved for inlining/IPA because it is too big."},  // 862
    {2, 0, "\"#1\" directive is not recognized and there is no action taken."},  // 863
    {0, 0, "RECURSIVE keyword or recursive call was found."},  // 864
    {10, 28, "Convert \"#1\" statement to \"#2\" statement."},  // 865
    {21, 0, "Automatic variable \"#1\" is found.  It may not be accepted by the target language."},  // 866
    {0, 0, "The argument list of PROGRAM statement has been deleted."},  // 867
    {2, 0, "\"#1\" is declared AUTOMATIC in this program unit, but it is not a variable or an array."},  // 868
    {0, 0, "IMPLICIT statement should occur earlier in the program unit."},  // 869
    {1, 0, "#1 attribute has been specified more than once in type declaration statement."},  // 870
    {0, 0, "Two consecutive identical IFs converted to a single IF-THEN-ENDIF block."},  // 871
    {2, 0, "\"#1\" is already defined as a global entity."},  // 872
    {0, 0, "FORMAT statement must be labeled."},  // 873
    {0, 0, "Too big to optimize with -aggressive."},  // 874
    {31, 0, "Problem in processing MODULE \"#1\" "},  // 875
    {0, 0, "Problem in processing internal procedures."},  // 876
    {31, 0, "Character argument or result \"#1\" of a statement function must have a constant length."},  // 877
    {37, 0, "Cannot call the character function \"#1\" as declared with length \"*\"."},  // 878
    {25, 0, "The character function \"#1\" cannot be declared with non-constant length."},  // 879
    {48, 0, "Dimension value used is illegal for intrinsic \"#1\" "},  // 880
    {6, 0, "The \"#1 SECTION\" directive is improperly closed."},  // 881
    {2, 42, "\"#1\" cannot appear in both the LOCAL and #2 LOCAL lists."},  // 882
    {1, 0, "#1 must be present on the END statement of an internal or module procedure."},  // 883
    {1, 14, "#1 constant \"#2\" encountered."},  // 884
    {0, 0, "Invariant-IF floated from an encapsulating loop control-structure."},  // 885
    {0, 0, "ELSE statement is part of an invariant-IF that has been floated."},  // 886
    {0, 0, "ENDIF statement is part of an invariant-IF that has been floated."},  // 887
    {0, 0, "Dependence analysis aborted, unexpected block encountered."},  // 888
    {0, 0, "Dependence analysis aborted, unexpected operator encountered."},  // 889
    {0, 0, "Dependence analysis aborted, out of space for data structures."},  // 890
    {13, 0, "Identifier \"#1\" was not a previously defined !HPF$ PROCESSORS name.  Directive ignored."},  // 891
    {13, 0, "Identifier \"#1\" was not a previously defined !HPF$ TEMPLATE name.  Directive ignored."},  // 892
    {12, 0, "Attribute \"#1\" was already used in this directive.  Directive ignored."},  // 893
    {0, 0, "A WITH keyword is expected at this point but was not found.  Directive ignored."},  // 894
    {0, 0, "Expecting an asterisk or a BLOCK or CYCLIC keyword at this point.  Directive ignored."},  // 895
    {0, 0, "An ONTO keyword is expected at this point but was not found.  Directive ignored."},  // 896
    {0, 0, "Expecting NEW keyword at this point.  Directive ignored."},  // 897
    {12, 0, "Attribute \"#1\" is not allowed within a combined-form !HPF$ directive.  Directive ignored."},  // 898
    {0, 0, "Exploded structure or array."},  // 899
    {0, 0, "use of pointer variable removed."},  // 900
    {0, 0, "An invariant expression not hoisted because -hoist_loop_invariants<3"},  // 901
    {12, 0, "Attribute \"#1\" conflicts with a previously used attribute in this directive.  Directive ignored."},  // 902
    {0, 0, "This statement prevents optimization of loops at its branch targets."},  // 903
    {0, 0, "Subscript at this location must be an integer.  Directive ignored."},  // 904
    {21, 0, "DIMENSION used but \"#1\" was not declared as a TEMPLATE or PROCESSORS.  Directive ignored."},  // 905
    {57, 0, "An Align source list should not appear because alignee \"#1\" is a scalar.  Directive ignored."},  // 906
    {0, 0, "Align source list rank does not match the rank of an alignee.  Directive ignored."},  // 907
    {0, 0, "Distribute format list rank does not match the rank of a distributee.  Directive ignored."},  // 908
    {0, 0, "Distribute format list rank does not match rank of processor arrangement.  Directive ignored."},  // 909
    {0, 0, "Distributee rank does not match rank of processor arrangement.  Directive ignored."},  // 910
    {10, 0, "Alignee \"#1\" must be a dummy argument but is not.  Directive ignored."},  // 911
    {0, 0, "An Align-dummy may appear at most once in an align subscript list.  Directive ignored."},  // 912
    {2, 0, "\"#1\" must be a dummy argument to be used in an INHERIT directive.  Directive ignored."},  // 913
    {0, 0, "REALIGN and REDISTRIBUTE must be used alone, not with other attributes.  Directive ignored."},  // 914
    {7, 0, "Name \"#1\" enclosed in slashes is not the name of a named common block.  Directive ignored."},  // 915
    {0, 0, "Identifier was expected here but not found.  Directive ignored."},  // 916
    {0, 0, "Name was previously used in a conflicting way.  Directive ignored."},  // 917
    {0, 0, "Left parenthesis was expected here but not found.  Directive ignored."},  // 918
    {0, 0, "Right parenthesis was expected here but not found.  Directive ignored."},  // 919
    {0, 0, "Unexpected symbol.  Directive ignored."},  // 920
    {0, 0, "Scalar expression or variable expected.  Directive ignored."},  // 921
    {0, 0, "An input file has not been specified on the command-line."},  // 922
    {2, 0, "\"#1\" is a constant: it should be a variable or an array."},  // 923
    {0, 0, "Transfer into PARALLEL REGION is prohibited."},  // 924
    {0, 0, "Transfer out of PARALLEL REGION is prohibited."},  // 925
    {2, 0, "\"#1\"'s rank does not match the number of non-* entries in format list.  Directive ignored."},  // 926
    {14, 0, "Distributee \"#1\" must be a dummy argument but is not.  Directive ignored."},  // 927
    {1, 24, "#1 statement must be a #2."},  // 928
    {0, 0, "The stat-variable must be a scalar integer variable."},  // 929
    {22, 0, "PRIVATE data object \"#1\" cannot appear in a PUBLIC NAMELIST group."},  // 930
    {11, 0, "I/O item \"#1\" ultimately contains an unaccessible or a pointer component."},  // 931
    {10, 0, "Size of \"#1\" is too large to represent internally."},  // 932
    {0, 0, "Number of colon subscripts does not match number of subscript-triplets.  Directive ignored."},  // 933
    {18, 0, "PRIVATE variable #1 may not be specified in a USE statement."},  // 934
    {7, 0, "Name \"#1\" in USE statement not found in MODULE"},  // 935
    {0, 0, "Alternate RETURN is allowed only within SUBROUTINEs."},  // 936
    {40, 18, "FUNCTION result \"#2\" and ENTRY result \"#1\" have incompatible types or shapes."},  // 937
    {0, 0, "Tab characters are not allowed."},  // 938
    {17, 0, "Recursive call \"#1\" was found."},  // 939
    {67, 0, "Invalid argument list: Kind and kind type attributes of Parameter #1 differ."},  // 940
    {0, 0, "Array expression or variable is not allowed."},  // 941
    {0, 0, "Invalid END PTILE: The loop it follows is not preceded by a matching PTILE."},  // 942
    {0, 0, "A PTILE/END PTILE block may contain only a loop nest, or only F90 array statements."},  // 943
    {2, 0, "\"#1\" with INTENT(IN) attribute should not be redefined."},  // 944
    {2, 0, "\"#1\" made accessible by use or host association may not be initialized."},  // 945
    {2, 0, "\"#1\" is not a common block name or an element of a named common block; Will be ignored."},  // 946
    {0, 0, "This statement contains at least one non-vectorizable subscripted-subscript."},  // 947
    {0, 0, "Actual argument can not be a character expression involving an assumed*(*) or adjustable*(N) length. "},  // 948
    {0, 0, "ENTRY statement must not appear within an executable-construct."},  // 949
    {69, 0, "Explicit type declaration conflicts with previous implicit type of \"#1\"."},  // 950
    {0, 0, "A user defined operator is not allowed in a statement function definition."},  // 951
    {15, 59, "The variable \"#1\" which is the do index cannot be on the \"#2\" list."},  // 952
    {0, 0, "Optimization inhibited because constant trip-count cannot be evaluated."},  // 953
    {0, 0, "Interface requires a POINTER actual argument."},  // 954
    {19, 0, "Automatic object \"#1\" can not have POINTER or ALLOCATABLE attributes."},  // 955
    {0, 0, "END statement cannot be followed on the same line with statements for another program unit."},  // 956
    {2, 0, "\"#1\" accessed by USE association can not be respecified."},  // 957
    {0, 0, "An INCLUDE statement must be the only nonblank text on this line."},  // 958
    {0, 0, "A directive block has been ENDed without a BEGIN."},  // 959
    {0, 0, "A directive block has been improperly nested."},  // 960
    {0, 0, "A directive block has been opened but not closed."},  // 961
    {72, 0, "No longer passing a (modifiable) reference to the loop index variable \"#1\"."},  // 962
    {0, 0, "More than one CASE DEFAULT is used in this SELECT CASE construct."},  // 963
    {0, 0, "Directive blocks may not be nested."},  // 964
    {9, 0, "Invalid #1 clause in the parallel region/section/do directive."},  // 965
    {0, 0, "Use of a length selector for a type other than CHARACTER is nonstandard."},  // 966
    {21, 0, "Cannot EQUIVALENCE \"#1\" acquired via USE."},  // 967
    {21, 0, "Cannot EQUIVALENCE \"#1\" acquired from CONTAINing procedure."},  // 968
    {0, 0, "Nonstandard type specifier."},  // 969
    {0, 0, "Nonstandard statement."},  // 970
    {0, 0, "The parallel construct is empty."},  // 971
    {17, 0, "Dummy argument \"#1\" of a statement function may not become redefined or undefined."},  // 972
    {10, 0, "Pointee \"#1\" is not allowed in DATA statements."},  // 973
    {0, 0, "Integer constant expression overflowed; The result value is wrapped-around."},  // 974
    {10, 0, "Pointer \"#1\" cannot be an array."},  // 975
    {0, 0, "This constant value is out-of-range for the specified _KIND parameter."},  // 976
    {0, 0, "This constant value is not in range for the default KIND(0); a larger KIND was selected."},  // 977
    {27, 0, "Assigned scalar variable \"#1\" is SHARED by default."},  // 978
    {0, 0, "Program unit ENDs too soon."},  // 979
    {14, 57, "The size of \"#1\" exceeds the address range of the host (#2 bytes)."},  // 980
    {24, 0, "Nonstandard intrinsic \"#1\"."},  // 981
    {0, 0, "An END PDO directive should be following the end of a parallel do loop."},  // 982
    {0, 0, "Character literal escape sequences are not standard conforming."},  // 983
    {0, 0, "Optional dummy arguments used as optional actuals are assumed to be PRESENT."},  // 984
    {10, 0, "Routine \"#1\" not inlined/IPAed - it contains an unsubscripted array in an IO statement."},  // 985
    {10, 0, "Routine \"#1\" not inlined/IPAed because the address of a formal was captured."},  // 986
    {10, 0, "Routine \"#1\" not inlined/IPAed because it has a variable argument list."},  // 987
    {0, 0, "Only rank one arrays are allowed as the result object."},  // 988
    {0, 0, "The result size must match the rank of the array argument."},  // 989
    {0, 0, "The result of this intrinsic has a nonstandard KIND parameter."},  // 990
    {24, 0, "EQUIVALENCEd variable \"#1\" ultimately contains a pointer component."},  // 991
    {29, 0, "More than one entity named \"#1\" is accessible."},  // 992
    {20, 0, "The stat-variable \"#1\" must not be allocated/deallocated in the statement."},  // 993
    {19, 54, "Vector operation \"#1\" is not allowed with data-type \"#2\"."},  // 994
    {14, 0, "Module file \"#1\" not found."},  // 995
    {0, 0, "Subscripts other than type integer are nonstandard."},  // 996
    {0, 0, "Hollerith literal constant is obsolete."},  // 997
    {9, 0, "Module \"#1\" references itself, either directly or indirectly."},  // 998
    {0, 0, "Actual argument passed to a dummy with INTENT(OUT or INOUT) is not definable."},  // 999
    {0, 0, "Statement cannot appear within an INTERFACE block."},  // 1000
    {36, 0, "Array-valued non-POINTER function \"#1\" must have explicit shape (R505c9)"},  // 1001
    {32, 0, "Array-valued POINTER function \"#1\" must have deferred shape (R505c10)"},  // 1002
    {2, 0, "\"#1\" is not accessible as a module procedure."},  // 1003
    {36, 0, "In ISO F90, EQUIVALENCEd variable \"#1\" may not also be a TARGET."},  // 1004
    {0, 0, "Number of continuation lines is not standard-conforming."},  // 1005
    {2, 0, "\"#1\" is not a standard-conforming name."},  // 1006
    {25, 0, "The subfield reference \"#1\" of an array structure must not be a pointer."},  // 1007
    {16, 54, "Dummy argument #1 requires an actual expression with #2 dimension(s)."},  // 1008
    {0, 0, "Common block name expected."},  // 1009
    {0, 0, "Expecting name of a task or parallel common block here."},  // 1010
    {0, 0, "Program has no executable statements."},  // 1011
    {1, 0, "#1 common blocks or their members are not allowed here."},  // 1012
    {53, 0, "In ISO F90 free form source, no blank may occur in \"#1\"."},  // 1013
    {18, 0, "This call to the #1 intrinsic is not defined by ISO F90."},  // 1014
    {2, 0, "\"#1\" cannot be made PUBLIC since its interface includes a PRIVATE type."},  // 1015
    {47, 0, "Keyword not allowed because the interface to \"#1\" is not explicit."},  // 1016
    {2, 0, "\"#1\" cannot be made PUBLIC since its type is PRIVATE."},  // 1017
    {23, 0, "Nonstandard function \"#1\" for a constant expression."},  // 1018
    {0, 0, "Nonstandard type used in an initialization expression."},  // 1019
    {23, 0, "Nonstandard function \"#1\" for a restricted expression."},  // 1020
    {0, 0, "Nonstandard type used in a restricted expression."},  // 1021
    {0, 0, "Standard specification expressions must be an integer type."},  // 1022
    {2, 0, "\"#1's\" interface requires a type which is not PUBLIC in this module."},  // 1023
    {37, 0, "No actual argument follows keyword \"#1 =\"."},  // 1024
    {0, 0, "Missing actual argument in \",\" separated list."},  // 1025
    {0, 0, "Leaving a vacant position in a \",\" separated list is nonstandard."},  // 1026
    {0, 0, "Missing array constructor ac-value-list."},  // 1027
    {0, 0, "Problem in accessing compiler temporary input for internal procedure information."},  // 1028
    {57, 0, "The actual argument is smaller than the formal argument #1."},  // 1029
    {25, 79, "Unknown upper bound of \"#1\" cannot be passed to assumed shape formal argument #2."},  // 1030
    {32, 0, "POINTER indirection chain for \"#1\" is circular."},  // 1031
    {14, 0, "I/O control \"#1\" is nonstandard in this statement."},  // 1032
    {0, 0, "Complex constants with non-literal-constant real/imaginary parts are nonstandard."},  // 1033
    {2, 0, "\"#1\" can not be an element of an instance parallel or instance task common block."},  // 1034
    {0, 0, "Invalid constant for DATA initialization."},  // 1035
    {10, 0, "Constant #1 appearing in non-DATA statement is nonstandard."},  // 1036
    {0, 0, "Parallel region directive should be inside of a compilation unit."},  // 1037
};

const message_catalogue_entry home_diagnostic_texts[home_diagnostic_count] = {
    {32, 0, "\"#pragma _LOR no side effects (#1)\" lets this call run concurrently (its errno is then not kept)."},  // 1038
    {0, 0, "This loop keeps its form: a pragma in its body would leave its place."},  // 1039
    {0, 0, "This loop runs serially: the chunk bounds of its unsigned index would wrap."},  // 1040
    {0, 0, "This loop runs serially: its parallel routine could not name a type it uses."},  // 1041
};

// Fixed texts of the listing, where the position in the array is the identifier. Inserting or
// removing an entry would renumber all that follow, so repeated texts such as "line" at 109 and
// 111 must stay separate entries. listing_text_count, the bound checked by msg_catalog_lookup,
// must not exceed the 311 entries here. When wording ahead of a placeholder changes, its column
// must change too: in entry 53 "Preprocessing successful for file " takes 34 characters, so "#1"
// is at 35. Leading blanks, as in entry 304, are part of the text and are written out.
const message_catalogue_entry listing_texts[311] = {
    {0, 0, ""},  // 0
    {0, 0, ">>>>> OPTIONS SECTION <<<<<"},  // 1
    {0, 0, ">>>>> SOURCE SECTION <<<<<"},  // 2
    {0, 0, ">>>>> TRANSLATION SECTION <<<<<"},  // 3
    {0, 0, ">>>>> LOOP SUMMARY SECTION <<<<<"},  // 4
    {0, 0, ">>>>> EPILOGUE SECTION <<<<<"},  // 5
    {0, 0, "Summary of Diagnosed Conditions"},  // 6
    {0, 0, "TOTAL"},  // 7
    {0, 0, "STANDARDIZED"},  // 8
    {0, 0, "DATA DEPENDENCE"},  // 9
    {0, 0, "QUESTIONS"},  // 10
    {0, 0, "ERROR"},  // 11
    {0, 0, "WARNING"},  // 12
    {0, 0, "INFORMATIONAL"},  // 13
    {0, 0, "FROM"},  // 14
    {0, 0, "FILE LINE"},  // 15
    {0, 0, "Translated by"},  // 16
    {0, 0, "Version:"},  // 17
    {0, 0, "Line:"},  // 18
    {0, 0, "Original loop split into sub-loops"},  // 19
    {0, 0, "Loop"},  // 20
    {0, 0, "Message"},  // 21
    {0, 0, "Nest"},  // 22
    {0, 0, "Level"},  // 23
    {0, 0, "Contains Lines"},  // 24
    {0, 0, "Vector"},  // 25
    {0, 0, "Concurrent"},  // 26
    {0, 0, "Enhanced Scalar"},  // 27
    {0, 0, "Scalar"},  // 28
    {0, 0, "=== End of Preprocessing"},  // 29
    {0, 0, "Preprocessing fails for file"},  // 30
    {0, 0, "Preprocessing successful for file"},  // 31
    {0, 0, "not saved, is too long"},  // 32
    {33, 0, "not saved, has static variables #1"},  // 33
    {0, 0, "not saved, has alternate return parameter"},  // 34
    {0, 0, "not saved, has ENTRY statement"},  // 35
    {0, 0, "not saved, has SAVE statement with a NON-COMMON block entity"},  // 36
    {0, 0, "routine has a NAMELIST statement"},  // 37
    {0, 0, "not saved, has un-subscripted array reference in I/O statement"},  // 38
    {0, 0, "not saved, has CALL and nested inlining is disabled"},  // 39
    {0, 0, "not saved, has undefined struct, union, or enum tag"},  // 40
    {0, 0, "saved"},  // 41
    {0, 0, "error"},  // 42
    {0, 0, "errors"},  // 43
    {0, 0, "in file"},  // 44
    {0, 0, "detected syntax errors in this program"},  // 45
    {0, 0, "Check the"},  // 46
    {0, 0, "listing for details"},  // 47
    {0, 0, "This program is too large for"},  // 48
    {0, 0, "to optimize"},  // 49
    {0, 0, "detected warnings in this program that prevent optimization"},  // 50
    {15, 0, "Translated by #1"},  // 51
    {30, 0, "Preprocessing fails for file #1"},  // 52
    {35, 0, "Preprocessing successful for file #1"},  // 53
    {15, 0, "error in file #1"},  // 54
    {16, 0, "errors in file #1"},  // 55
    {1, 0, "#1 detected syntax errors in this program."},  // 56
    {11, 0, "Check the #1 listing for details."},  // 57
    {31, 0, "This program is too large for #1 to optimize."},  // 58
    {1, 0, "#1 detected warnings in this program that prevent optimization."},  // 59
    {14, 25, "in procedure #1 of file #2"},  // 60
    {0, 0, "Footnotes"},  // 61
    {0, 0, "Actions"},  // 62
    {0, 0, "DO Loops"},  // 63
    {0, 0, "Line"},  // 64
    {0, 0, "in line"},  // 65
    {11, 22, "procedure #1 of file #2"},  // 66
    {0, 0, "Footnote List"},  // 67
    {0, 0, " Abbreviations Used"},  // 68
    {0, 0, "W warning"},  // 69
    {0, 0, "E error"},  // 70
    {0, 0, "OW option warning"},  // 71
    {0, 0, "OT output translation"},  // 72
    {0, 0, "OTF output trans fails"},  // 73
    {0, 0, "EX extension/warning"},  // 74
    {0, 0, "LM label modification"},  // 75
    {0, 0, "STD standardized"},  // 76
    {0, 0, "OPT optimized"},  // 77
    {0, 0, "LR loop reordering"},  // 78
    {0, 0, "V vectorized"},  // 79
    {0, 0, "SC scalarized"},  // 80
    {0, 0, "NV not vectorized"},  // 81
    {0, 0, "DD data dependence"},  // 82
    {0, 0, "SO scalar optimization"},  // 83
    {0, 0, "I inserted"},  // 84
    {0, 0, "DEL deleted"},  // 85
    {0, 0, "FE fatal error"},  // 86
    {0, 0, "Q question"},  // 87
    {0, 0, "MIS warning:"},  // 88
    {0, 0, "NVS non-vector-stmt"},  // 89
    {0, 0, "NTS non-tile-stmt"},  // 90
    {0, 0, "NCS non-concurrent-stmt"},  // 91
    {0, 0, "T tiled"},  // 92
    {0, 0, "C concurrentized"},  // 93
    {0, 0, "DIR directive"},  // 94
    {0, 0, "INF informational"},  // 95
    {0, 0, "TL program too large"},  // 96
    {0, 0, "NT not tiled"},  // 97
    {0, 0, "NC not concurrentized"},  // 98
    {0, 0, "NO not optimized"},  // 99
    {0, 0, "INL inline or ipa"},  // 100
    {0, 0, "IPA interprocedural analysis"},  // 101
    {0, 0, "Source"},  // 102
    {0, 0, "Transformed"},  // 103
    {0, 0, "Page"},  // 104
    {0, 0, "Loop Summary"},  // 105
    {0, 0, " "},  // 106
    {0, 0, "Loop#"},  // 107
    {0, 0, "From"},  // 108
    {0, 0, "line"},  // 109
    {0, 0, "To"},  // 110
    {0, 0, "line"},  // 111
    {0, 0, "Loop"},  // 112
    {0, 0, "label"},  // 113
    {0, 0, "Loop"},  // 114
    {0, 0, "index"},  // 115
    {0, 0, "at"},  // 116
    {0, 0, "nest"},  // 117
    {0, 0, "Unroll"},  // 118
    {0, 0, "weight"},  // 119
    {0, 0, "Unroll"},  // 120
    {0, 0, "factor"},  // 121
    {0, 0, "Iteration"},  // 122
    {0, 0, "workload"},  // 123
    {0, 0, "Status"},  // 124
    {0, 0, "left as a serial loop"},  // 125
    {0, 0, "left as DO loop"},  // 126
    {0, 0, "left as FORALL"},  // 127
    {0, 0, "left as DOALL"},  // 128
    {0, 0, "tiling disabled"},  // 129
    {0, 0, "optimization disabled"},  // 130
    {0, 0, "non-tilable loop: Index not in PTILE index list"},  // 131
    {0, 0, "scalar directive"},  // 132
    {0, 0, "empty loop or no tilable statements"},  // 133
    {0, 0, "no optimizable statements"},  // 134
    {0, 0, "non-tilable loop: branches out of/into loop"},  // 135
    {0, 0, "branches out of/into loop"},  // 136
    {0, 0, "non-tilable loop:I/O statement in loop"},  // 137
    {0, 0, "I/O statement in loop"},  // 138
    {0, 0, "loop contains non-tilable statements"},  // 139
    {0, 0, "unoptimizable statements in loop"},  // 140
    {0, 0, "unoptimizable variable or operation type"},  // 141
    {0, 0, "untilable operation"},  // 142
    {21, 0, "untilable operation(#1)"},  // 143
    {0, 0, "unoptimizable operation"},  // 144
    {25, 0, "unoptimizable operation(#1)"},  // 145
    {0, 0, "bad operator"},  // 146
    {14, 0, "bad operator(#1)"},  // 147
    {0, 0, "untilable intrinsic call"},  // 148
    {26, 0, "untilable intrinsic call(#1)"},  // 149
    {0, 0, "unoptimizable intrinsic call"},  // 150
    {30, 0, "unoptimizable intrinsic call(#1)"},  // 151
    {0, 0, "bad intrinsic call"},  // 152
    {20, 0, "bad intrinsic call(#1)"},  // 153
    {0, 0, "non-tilable loop: subroutine/function call"},  // 154
    {44, 0, "non-tilable loop: subroutine/function call(#1)"},  // 155
    {0, 0, "unoptimizable call"},  // 156
    {20, 0, "unoptimizable call(#1)"},  // 157
    {0, 0, "unoptimizable symbol use"},  // 158
    {26, 0, "unoptimizable symbol use(#1)"},  // 159
    {0, 0, "nested IFs"},  // 160
    {0, 0, "ELSE IF"},  // 161
    {0, 0, "GOTO in loop"},  // 162
    {0, 0, "not inner loop"},  // 163
    {0, 0, "non-tilable loop: loop index non-integer"},  // 164
    {0, 0, "DO statement not optimizable"},  // 165
    {0, 0, "scalar inner loop"},  // 166
    {0, 0, "scalar mode preferable"},  // 167
    {0, 0, "could not vectorize"},  // 168
    {0, 0, "too many stmts/DD arcs; Try \"-noarclimit\""},  // 169
    {31, 0, "too many inner loops: LIMIT > #1"},  // 170
    {0, 0, "non-stride-1 array"},  // 171
    {0, 0, "too much synchronization"},  // 172
    {0, 0, "CALL with alternate returns"},  // 173
    {0, 0, "not enough work"},  // 174
    {29, 0, "not enough work (< minconc (#1))"},  // 175
    {0, 0, "short vector"},  // 176
    {16, 0, "short vector(< #1)"},  // 177
    {0, 0, "replaced by calls"},  // 178
    {0, 0, "cannot allocate temporary array"},  // 179
    {0, 0, "fused with other loops"},  // 180
    {0, 0, "non-tilable loop: part of an imperfect loopnest"},  // 181
    {0, 0, "non-tilable loop: part of triangular loopnest"},  // 182
    {0, 0, "non-tilable loop: dependence cycle"},  // 183
    {0, 0, "non-tilable loop: assumed dependence cycle"},  // 184
    {0, 0, "non-tilable loop: one dimensional with order"},  // 185
    {0, 0, "distributed:  "},  // 186
    {0, 0, "tiled"},  // 187
    {0, 0, "vectorized"},  // 188
    {0, 0, "unrolled"},  // 189
    {0, 0, "concurrentized"},  // 190
    {0, 0, "vector concurrentized"},  // 191
    {0, 0, "unrolled completely, fused or removed"},  // 192
    {0, 0, "unrolled; already in a parallel loop"},  // 193
    {0, 0, "already in a parallel loop"},  // 194
    {0, 0, "CALL SUMMARY TABLE"},  // 195
    {0, 0, "CROSS REFERENCE TABLE"},  // 196
    {0, 0, "Name"},  // 197
    {0, 0, "Type"},  // 198
    {0, 0, "Class"},  // 199
    {0, 0, "Address"},  // 200
    {0, 0, "Storage"},  // 201
    {0, 0, "Source References"},  // 202
    {0, 0, "Abbreviations used in Source Program References"},  // 203
    {0, 0, "A = used as actual argument"},  // 204
    {0, 0, "D = Declared or Defined"},  // 205
    {0, 0, "M = Contents may get modified"},  // 206
    {0, 0, "U = Its value is used"},  // 207
    {0, 0, "Optimization Summary"},  // 208
    {0, 0, "loops total"},  // 209
    {0, 0, "loops tiled"},  // 210
    {0, 0, "loops vectorized"},  // 211
    {0, 0, "loops concurrentized"},  // 212
    {0, 0, "loops partially vectorized"},  // 213
    {0, 0, "loops partially tiled"},  // 214
    {0, 0, "loops partially concurrentized"},  // 215
    {0, 0, "loops vector concurrentized"},  // 216
    {0, 0, "loops left serial"},  // 217
    {0, 0, "loops left as DO loop"},  // 218
    {0, 0, "loops left as FORALL"},  // 219
    {0, 0, "loops left as DOALL"},  // 220
    {0, 0, "with optimization disabled"},  // 221
    {0, 0, "with loop index not in PTILE loop index"},  // 222
    {0, 0, "with scalar directive"},  // 223
    {0, 0, "with empty loop or no tilable statements"},  // 224
    {0, 0, "with no optimizable statements"},  // 225
    {0, 0, "with branches out of/into loop"},  // 226
    {0, 0, "with IO statements in loop"},  // 227
    {0, 0, "with untilable statements in loop"},  // 228
    {0, 0, "with unoptimizable statements in loop"},  // 229
    {0, 0, "with untilable variable or operation type"},  // 230
    {0, 0, "with unoptimizable variable or operation type"},  // 231
    {0, 0, "with untilable operation"},  // 232
    {0, 0, "with unoptimizable operation"},  // 233
    {0, 0, "with untilable intrinsic call"},  // 234
    {0, 0, "with unoptimizable intrinsic call"},  // 235
    {0, 0, "with bad intrinsic call"},  // 236
    {0, 0, "with untilable symbol use"},  // 237
    {0, 0, "with unoptimizable symbol use"},  // 238
    {0, 0, "with function/subroutine calls"},  // 239
    {0, 0, "with nested IFs"},  // 240
    {0, 0, "with ELSE IF"},  // 241
    {0, 0, "with GOTO in loop"},  // 242
    {0, 0, "with inner loop"},  // 243
    {0, 0, "with unoptimizable DO statement"},  // 244
    {0, 0, "with scalar inner loops"},  // 245
    {0, 0, "preferred scalar mode"},  // 246
    {0, 0, "could not be vectorized"},  // 247
    {0, 0, "too many stmts/DD arcs"},  // 248
    {0, 0, "with too many inner loops"},  // 249
    {0, 0, "with CALLs using alternate returns"},  // 250
    {0, 0, "with non-stride-1 array reference"},  // 251
    {0, 0, "with too much synchronization"},  // 252
    {0, 0, "with short vectors"},  // 253
    {0, 0, "UNUSED should not be issued"},  // 254
    {0, 0, "UNUSED should not be issued"},  // 255
    {0, 0, "cannot allocate temporary array"},  // 256
    {0, 0, "this loop has been fused with other loops"},  // 257
    {0, 0, "this loop has an imperfect nest"},  // 258
    {0, 0, "this loop has is triangular"},  // 259
    {0, 0, "this loop has a dependence cycle"},  // 260
    {0, 0, "this loop has an assumed dependence cycle"},  // 261
    {0, 0, "this loop has i dimensional with order"},  // 262
    {0, 0, "Compilation Statistics"},  // 263
    {40, 0, "Compilation Statistics For the Routine #1"},  // 264
    {0, 0, "Cumulative Compilation Statistics"},  // 265
    {0, 0, "Lines in Program Unit"},  // 266
    {0, 0, "Noncomment Lines in Program Unit"},  // 267
    {0, 0, "Lines in Source File"},  // 268
    {0, 0, "Noncomment Lines in Source File"},  // 269
    {0, 0, "Program Units in Source File"},  // 270
    {0, 0, "CPU Time"},  // 271
    {0, 0, "Lines Per Minute"},  // 272
    {0, 0, "Non Comment Lines Per Minute"},  // 273
    {0, 0, "Symbol Cache File Writes"},  // 274
    {0, 0, "Symbol Cache File Reads"},  // 275
    {0, 0, "Symbol Cache File References"},  // 276
    {0, 0, "Source Saver File Writes"},  // 277
    {0, 0, "Source Saver File Reads"},  // 278
    {0, 0, "Source Saver File Opens"},  // 279
    {0, 0, "Name Table File Writes"},  // 280
    {0, 0, "Name Table File Reads"},  // 281
    {0, 0, "Subroutine Expansion File Writes"},  // 282
    {0, 0, "Subroutine Expansion File Reads"},  // 283
    {0, 0, "Subroutine Expansion File Opens"},  // 284
    {0, 0, "Lines in Compile File"},  // 285
    {0, 0, "Calling Tree"},  // 286
    {0, 0, "line#"},  // 287
    {0, 0, "routines"},  // 288
    {0, 0, "at nest"},  // 289
    {0, 0, "max. aggregate nest"},  // 290
    {0, 0, "Code Modules"},  // 291
    {0, 0, "Cross Reference"},  // 292
    {1, 0, "#1 called from"},  // 293
    {0, 0, "--------------------------------  Loop Table  --------------------------------"},  // 294
    {0, 0, "No loops were transformed, see the original listing for details."},  // 295
    {0, 0, "Optimization caused too many continuations to be generated."},  // 296
    {0, 0, "Routine copied from original."},  // 297
    {1, 0, "#1 detected intrinsic conflicts in this program."},  // 298
    {0, 0, "line"},  // 299
    {0, 0, "loops removed"},  // 300
    {0, 0, "user requested routine be skipped"},  // 301
    {0, 0, "not saved because of directives"},  // 302
    {53, 0, "not saved because of dynamic character string/array #1"},  // 303
    {0, 0, "      loop contains at least one non-vectorizable subscripted-subscript."},  // 304
    {0, 0, "min. inline_looplevel"},  // 305
    {0, 0, "not saved, '&' was applied to a formal parameter"},  // 306
    {0, 0, "not saved, routine take a variable number of arguments"},  // 307
    {0, 0, "      loop contains a vector operator that is not allowed with an operand data-type."},  // 308
    {0, 0, "MX module error"},  // 309
    {0, 0, "not saved because of one or more initialized structure fields."},  // 310
};
// clang-format on

}  // namespace lor
