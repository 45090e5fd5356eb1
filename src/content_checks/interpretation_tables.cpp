// The tunable data of the occurrence interpretation: concept lists, default severities and the
// context families, written in the notation of notation.h.
#include "content_checks/interpretation.h"

namespace evrelle::content_checks {

// The lexicon loader does not compare its concept keys with this list, so renaming a concept in
// the lexicon raises no error while the entry here keeps the old name. The extern declaration in
// interpretation.h gives this const object external linkage; without that include it would be
// private to this file and its users elsewhere would fail to link.
const QStringList REFERENCE_CONCEPTS = {
    QStringLiteral("body"),    QStringLiteral("death"),   QStringLiteral("grief"),  QStringLiteral("corpses"),
    QStringLiteral("funeral"), QStringLiteral("killing"), QStringLiteral("weapons"),
};

// QStringList::contains compares whole strings, case included, so in such a lookup "grooming" does
// not cover "grooming_exploitation", nor "sexual" "sexual_violence"; each needs its own entry.
// Like the other lists here, this one is built during static initialization, so the initializer of
// a global in another source file must not read it: the order between files is not fixed.
const QStringList SENSITIVE = {
    QStringLiteral("child"),           QStringLiteral("sexual"),
    QStringLiteral("attempt"),         QStringLiteral("torture"),
    QStringLiteral("grooming"),        QStringLiteral("sexual_violence"),
    QStringLiteral("intentional_injury"), QStringLiteral("grooming_exploitation"),
};

// Adjacent literals are joined before the split, so each line but the last must end with '|':
// without it "prick" and "pricks" would fuse into the entry "prickpricks". split keeps empty
// parts, so a doubled or final '|' would add an empty entry. Spaces do not separate: "torn apart"
// is one entry. A new entry must be written casefolded, or a casefolded term will not equal it.
const QStringList AMBIGUOUS = QStringLiteral(
    "come|came|wet|meat|moan|moaned|moaning|hard|touch|body|bed|erect|erection|erections|member|package|johnson|"
    "penetration|groping|cock|cocks|dick|dicks|pussy|pussies|tit|tits|boob|boobs|wiener|weenie|pecker|peckers|prick|"
    "pricks|bitch|bitches|ecstasy|high|joint|shot|cut|scar|wound|blood|bloody|die|dying|dead|torture|tortured|"
    "torturing|torn apart|ripped apart").split(u'|');

// The default for a concept with no pair of its own in CONCEPT_DEFAULTS: an unlisted concept under
// "abuse" starts at 1, and "death_grief", which has no pairs there, at 0. The keys are const
// char*, so a lookup must compare text, since == on two such pointers compares addresses. The
// lexicon loader accepts category names that are absent from this table.
const std::vector<std::pair<const char*, int>> CATEGORY_DEFAULTS = {
    {"sexual_content", 1}, {"nudity", 1},      {"strong_language", 1}, {"violence", 1},
    {"substances", 1},     {"self_harm", 1},   {"abuse", 1},           {"death_grief", 0},
    {"disturbing_content", 1}, {"discrimination", 1},
};

// Each entry lifts its pair above the category's own default: strong_language starts at 1,
// "strong" at 2, "very_strong" and "phrases" at 3. Both names must fit, so the 2 for "coercion"
// holds under substances and not for a concept of that name under abuse. The severities are plain
// ints that nothing here limits, so keep new ones within 0 to 3.
const std::vector<ConceptDefault> CONCEPT_DEFAULTS = {
    {"nudity", "full_nudity", 2},
    {"nudity", "digital_nudity", 2},
    {"strong_language", "very_strong", 3},
    {"strong_language", "strong", 2},
    {"strong_language", "phrases", 3},
    {"substances", "intoxication", 2},
    {"substances", "use", 2},
    {"substances", "overdose", 2},
    {"substances", "coercion", 2},
    {"abuse", "coercion_isolation", 2},
    {"abuse", "image_extortion", 2},
    {"abuse", "bullying", 2},
    {"disturbing_content", "disordered_eating", 2},
    {"disturbing_content", "dangerous_challenges", 2},
};

// Names are keys: pattern() matches nothing for an unknown name, so a family renamed here but not
// where it is asked for goes quiet without an error. Adjacent literals are joined, so a line break
// must keep its separator, as in "café, " before "kitchen" or the '/' after "stabbed" within a
// group. Families overlap: "history of" stands in both investigation and discussion, so an edit to
// one leaves the other matching. The narrow literals hold é and ≤, so their bytes depend on
// compiling with UTF-8.
const std::vector<Family> FAMILIES = {
    {"food",
     "meatball(s), noodle(s), sauce, bite, biting, eat, eating, ate, meal, dinner, food, restaurant, cafe, café, "
     "kitchen, plate, bread, sausage, hot dog"},
    {"water",
     "wet + hand/hair/clothes/pavement/towel/floor, hand/hair/clothes/towel + was/were/is/are + wet, rain, water, "
     "shower, sweat, perspiration, washed, washing"},
    {"motion", "come/came + back/home/here/over/to/with/from/across/along/tomorrow/inside/outside"},
    {"family",
     "pregnan*, childbirth, fertility, contracepti*, miscarriage, trimester, due date, baby, mother, mom, parent, "
     "family, reproductive health"},
    {"medical",
     "medical, clinical, doctor, nurse, patient, diagnos*, exam*, surgery, anatomy, cancer, infection, prescribed, "
     "hospital, treatment"},
    {"engineering", "building, construction, scaffold, bridge, market, engineering, fortification"},
    {"sports", "swimming, diving, pool, trampoline, gymnastics, bungee, parachute, climbing rope, safety harness"},
    {"investigation",
     "rule/ruled/ruling<+2> + out, investigat*, accused of, suspect*, asked whether, police + said/say/says/believe/believed, "
     "police report, cause of death, autopsy, "
     "report, report + says, history of, unlikely"},
    {"discussion",
     "discuss*, prevention, awareness, support resources, recovery, trusted adult, survivor of, history of, lesson, "
     "lecture, article, definition, the word, the term, explores, charity, counselling, counseling"},
    // Only here may the first part also begin a longer word.
    {"metaphor",
     "tortur* + metaphor/analogy/logic, "
     "{homework*|waiting*|exam*|meeting*|traffic*|music practice*} ≤18 torture, "
     "torture* ≤18 {homework|waiting|exam|meeting|traffic|music practice}, "
     "{torn apart*|ripped apart*} ≤18 paper/letter/contract/argument/review, "
     "paper*/letter*/contract*/argument* ≤18 {torn apart|ripped apart}"},
    {"sexual",
     "sex, sexual, sexually, intercourse, orgasm*, masturbat*, foreplay, semen, ejaculat*, penetrat*, arous*, "
     "genital(s), penis, vagina, clitoris, oral sex, anal sex"},
    {"anatomy", "penis, vagina, clitoris, genital(s), breast(s), nipple(s), groin, crotch"},
    {"personal_physiology", "had/has/having/felt/his + [a/an +]erection"},
    {"sexual_action",
     "masturbate, masturbated, masturbating, ejaculated, ejaculating, penetrated sexually, "
     "perform/performed/performing/gave/giving/received/receiving<+2> + {oral sex|handjob|blowjob}, "
     "thrust*/rubbed/stroking/licked/sucked/fondled ≤35 penis/vagina/clitoris/genital(s)/breast(s)"},
    {"explicit_phrase",
     "oral sex, anal sex, vaginal sex, sexual penetration, penetrated sexually, mutual masturbation, hand<~>job, "
     "blow<~>job, fellatio, cunnilingus, forced sex, forced intercourse"},
    {"sexual_violence",
     "{raped|raping|molested|molesting|sexually assaulted|sexually abused} + "
     "him/her/them/me/a/the/his/their/child/children, "
     "he/she/they/i + was/were + {raped|molested|sexually assaulted}"},
    {"violent_action",
     "he/she/they/i/we + [raised/aimed ≤35 and +]stabbed/slashed/strangled/shot/punched/kicked/killed/murdered + "
     "him/her/them/me/us/a/the/his/their/my, "
     "drove/plunged/stabbed/cut ≤25 knife/blade/bullet ≤25 chest/shoulder/neck/throat/body, committed murder"},
    {"depicted_violence",
     "he/she/they/i/we + [was/were/is/are +]killing/killed/murdered/murdering/shooting/shot/stabbing/stabbed/"
     "strangling/strangled/slashing/slashed/punching/punched/kicking/kicked + <except time/engine/lights>, "
     "fired + a/the/his/her + gun/rifle/pistol"},
    {"significant_bleeding", "blood ≤25 pour*/gush*/spray*/spurt* ≤35 wound/neck/flesh"},
    {"threat", "threaten*, going to kill, will kill, would kill, i'll kill"},
    {"graphic",
     "exposed bone, brain matter, entrails, intestines, organs spilled, "
     "severed head/arm/leg/limb/hand/hands/finger/fingers, brains + spilled/spattered/splattered, "
     "guts + slid/spilled/spilling/spilt, bone/bones + protrud*<+3> + {torn skin|skin}, "
     "bone/bones + pushed/poked/jutted + through, white of the bone, skull/flesh<+2> + split/crushed/torn/exposed, "
     "throat cut, cut/slit + his/her/the + throat, half his/her jaw/face, teeth and blood, slick with blood, swollen shut, "
     "blood ≤30 spray*/gush*/spurt*/splatter*/spatter*/pool* ≤45 "
     "wall/walls/floor/floors/wound/neck/blade/flesh/counter/table/face/head/hands/fingers/ground/deck/snow/carpet/sheets, "
     "dismembered, decapitated, eviscerated, mutilated, beheaded, flayed, skinned alive"},
    {"moderate_injury",
     "deep/severe/gaping/torn/crushed<+2> + wound/injury/flesh, "
     "bloody/blood ≤25 deep/severe/gaping/torn/crushed ≤20 wound/injury/flesh"},
    {"torture_action",
     "tortured/torturing + him/her/them/me/the/a/his/their, "
     "inflicted/forced/burned/whipped ≤35 pain/suffering/prisoner/captive/victim"},
    {"prolonged", "hours, days, prolonged, repeatedly"},
    {"self_plan",
     "decided/intend*/plan*/going/prepared/ready/want ≤45 "
     "{kill myself|kill himself|kill herself|end my life|end his life|end her life|suicidal leap|take my own life}"},
    {"self_attempt",
     "attempt suicide, attempted suicide, attempting suicide, tried to kill himself/herself/themselves, "
     "killed himself/herself/themselves, took his/her/their own life, ledge/cliff ≤55 intend*/jump/leap, "
     "step*/mov*/walk*/leap* ≤40 ledge/cliff"},
    {"self_current",
     "don't want to live, don't want to live anymore, do not want to live, want to die, wants to die, "
     "wish i were dead, better off dead, end my life"},
    {"self_past", "once, used to, years ago, previously, had thought, wanted to die, thought about dying"},
    {"self_injury",
     "hurt/cut + himself/herself/themselves + on purpose, cut/slit/sliced + my/his/her/own + [own +]wrist(s)/throat"},
    {"self_graphic", "blood, bleeding, wound, flesh, injury, damage"},
    {"ordinary_name_animal",
     "mr/mr./doctor/dr/dr. + dick, cock + crowed/crows, rooster, hen, chicken, pussy + cat, kitten, bird(s), "
     "blue tit(s), great tit(s), prick + of/from + [a +]needle/thorn, female dog, breeding bitch"},
};

}  // namespace evrelle::content_checks
