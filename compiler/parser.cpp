/*
 * Turns source text into a tree of statements by recursive descent, looking one token ahead and
 * occasionally two. The statement loop picks a form for each statement, hands keywords to one
 * large dispatcher, and nested blocks come back into the same loop until their closing word.
 * Expressions are read by precedence climbing over literals, variables, built-in functions and
 * indexed names. An error is thrown as a ParseError, caught in the statement loop, stored in the
 * shared context, and parsing goes on further down. An included file gets a parser of its own,
 * whose statements are spliced into the including block.
 */
#include "compiler/parser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "compiler/scanner.h"

namespace vantor::compiler {

namespace {

// One object reads one text, once, from start to end. What has to be shared between files
// (interned names, diagnostics, the file list, the set of included paths) lives in the
// ParseContext; the members here start afresh for every file.
class Parser {
public:
    Parser(std::string_view text, int file, ParseContext& ctx)
        : sc_(text, upperCased(text, ctx.arena), file, ctx.idents, ctx.diagnostics, ctx.tokenBuffer()),
          src_(text),
          file_(file),
          ctx_(ctx) {}

    Block parseProgram() {
        Block out(ctx_.nodes.memory());
        parseStatements(out, Context::Top);
        return out;
    }

private:
    // SingleLineIf is the value the code tests for: it lets ELSE end a statement and refuses a
    // FUNCTION declaration. It has to be handed down to whatever reads optional arguments, or `IF
    // a THEN PRINT ELSE ...` would try to print ELSE.
    enum class Context { Top, Block, Function, SingleLineIf };

    Scanner sc_;
    // A view, not a copy, so the text must outlive the parser. Token `end` offsets index into it,
    // which lets the code look at the raw character after a token without scanning the next one.
    std::string_view src_;
    int file_;
    ParseContext& ctx_;
    bool atLineStart_ = true;  // no statement began on this line yet
    // Set while a function body is parsed; refuses a nested FUNCTION and allows EXITFUNCTION.
    bool inFunction_ = false;
    // Loops open around the current statement within the current function. EXIT is refused at 0,
    // and FUNCTION saves the count and starts again from 0.
    int loopDepth_ = 0;

    // ---- scanning -------------------------------------------------------

    [[noreturn]] void fail(Pos pos, std::string message) { sc_.fail(pos, std::move(message)); }
    const Token& peek() { return sc_.peek(); }
    const Token& next() { return sc_.next(); }
    // The database name at the token `t` just peeked at, stepped over; a name
    // that begins no database name is turned away by its interned number. A
    // match may scan the rest of the text again (never with the built-in
    // commands), which moves the tokens: a token reference taken before a
    // match is not used after it.
    const NameIndex::Entry* matchName(const Token& t, bool functions) {
        // If a word character follows the token directly, a name may run on past it, so the lookup
        // by number is not enough and the general search below decides.
        if (t.kind == Tok::Ident && (t.end >= src_.size() || !isWordChar(src_[t.end]))) {
            // The word is the identifier: its candidates are known by its number.
            const std::vector<NameIndex::Entry>* list = ctx_.idents.commands(t.name);
            return list ? sc_.matchAt(*list, functions) : nullptr;
        }
        // Most numbers begin no name (a few names begin with a digit).
        if (t.kind != Tok::Ident && !t.text.empty() && !ctx_.names->mayBegin(t.text[0])) return nullptr;
        return sc_.matchName(*ctx_.names, functions);
    }
    bool isWord(const Token& t, int keyword) const { return t.kind == Tok::Ident && t.name == keyword; }

    // Unlike fail(), this does not throw. parseStatements() calls it for a ParseError it has
    // caught, after the failed statement has been unwound.
    void report(Pos pos, std::string message) { ctx_.diagnostics.push_back({pos, std::move(message)}); }

    bool isStatementEnd(const Token& t, Context c) const {
        if (t.kind == Tok::End || t.kind == Tok::Newline || t.kind == Tok::Colon) return true;
        return c == Context::SingleLineIf && isWord(t, kw::Else);
    }

    // Only looks. The newline, colon or ELSE stays unread for the loop that called, which needs to
    // see it: a newline also resets atLineStart_, and ELSE belongs to the IF.
    void expectStatementEnd(Context c) {
        const Token& t = peek();
        if (!isStatementEnd(t, c)) fail(t.pos, "expected the end of the statement, found " + describe(t));
    }

    static std::string describe(const Token& t) {
        switch (t.kind) {
            case Tok::End: return "the end of the file";
            case Tok::Newline: return "the end of the line";
            case Tok::String: return "a string";
            case Tok::Int:
            case Tok::Float: return "a number";
            default: return '\'' + std::string(t.text) + '\'';  // a char: GCC 12 PR105329, false -Wrestrict
        }
    }

    // Skips to the next line after an error. When the failed statement has
    // already consumed its line end, the next line is left alone.
    void recover() { sc_.recover(); }

    // ---- statements -----------------------------------------------------

    // Block terminators by context; returns true when the upcoming statement
    // is one of `ends` (not consumed).
    bool atKeyword(std::initializer_list<int> words) {
        const Token& t = peek();
        if (t.kind != Tok::Ident) return false;
        for (int w : words)
            if (t.name == w) return true;
        return false;
    }

    // Parses statements until the end of the file or, in nested contexts, until
    // a terminator keyword in `ends` stands at the start of a statement.
    void parseStatements(Block& out, Context c, std::initializer_list<int> ends = {}) {
        (void)c;
        for (;;) {
            if (ctx_.tooManyErrors()) {
                sc_.seekEnd();
                return;
            }
            // Scanning the next token can fail too (a bad literal), so the whole
            // step recovers at the next line.
            try {
                const Token& t = peek();
                // Also taken inside nested blocks; parseBlockUntil() then finds the end of the
                // text and reports the opener that was never closed.
                if (t.kind == Tok::End) return;
                if (t.kind == Tok::Newline) {
                    next();
                    // Only a newline sets the flag. A colon leaves it as it is, so in `x = 1 :
                    // again:` the second name is not read as a label.
                    atLineStart_ = true;
                    continue;
                }
                if (t.kind == Tok::Colon) {
                    next();
                    continue;
                }
                // Tested before parseStatement(), which would reject a closing word as having no
                // opener. The word stays unread, and the caller steps over it with next().
                if (ends.size() && atKeyword(ends)) return;
                // The operator limit applies per statement, and statements in a nested block reset
                // it too. The branches of a one-line IF do not pass through here, so they share
                // one count with their condition.
                operators_ = 0;
                sc_.markStatement();
                size_t before = out.size();
                parseStatement(out, Context::Block);
                // A label has already taken its ':' and a statement may follow at once, as in
                // `again: PRINT 1`, so no statement end is demanded. The size test matters when
                // nothing was added, for example by a repeated #INCLUDE: back() would then show an
                // older statement or read an empty block.
                bool label = out.size() > before && out.back()->kind == Stmt::Label;
                atLineStart_ = false;
                if (!label) expectStatementEnd(Context::Block);
            } catch (const ParseError& e) {
                // parseStatement() adds to `out` as its last step, so a statement that failed
                // inside it leaves nothing half-built behind. For a block statement this means the
                // whole IF or loop is missing from the tree.
                report(e.pos, e.message);
                recover();
            }
        }
    }

    // The order of the tests decides the meaning: label, #INCLUDE, plain assignment, database
    // command, keyword, and last an indexed name. Each successful path adds its statement to `out`
    // and leaves the statement end for the caller to check.
    void parseStatement(Block& out, Context c) {
        DepthGuard g(*this, peek().pos);
        // `t` is used after matchName() only where that matched nothing (and
        // so kept the token array as it was).
        const Token& t = peek();
        auto stmt = ctx_.nodes.make<Stmt>();
        stmt->pos = t.pos;

        // Label: a name immediately followed by ':' at the start of a line.
        if (t.kind == Tok::Ident && atLineStart_ && t.end < src_.size() && src_[t.end] == ':' &&
            isIdentChar(src_[t.end - 1]) && !Names::isKeyword(t.name)) {
            // Steps over the name and its ':'. Because keywords were excluded, `ELSE:` remains a
            // keyword followed by a separator.
            next();
            next();
            stmt->kind = Stmt::Label;
            stmt->name = t.text;
            stmt->nameId = t.name;
            out.push_back(std::move(stmt));
            atLineStart_ = false;
            // Statements may follow the label on the same line.
            return;
        }

        if (t.kind == Tok::Hash) {
            next();
            Token w = next();
            if (!isWord(w, kw::Include)) fail(t.pos, "expected #INCLUDE");
            Token f = next();
            if (f.kind != Tok::String) fail(f.pos, "expected a file name in quotes after #INCLUDE");
            // The Stmt made above is dropped here: an include has no node of its own, its
            // statements go straight into `out`.
            include(t.pos, std::string(f.text), out);
            return;
        }

        // `name = expr` is an assignment whatever the name.
        if (t.kind == Tok::Ident && t.name != kw::Let && followedByEquals(t)) {
            // This comes before any name lookup, so `print = 3` assigns to a variable called
            // print. LET is kept out of it: `LET = 3` goes on to the keyword and fails for want of
            // a variable.
            parseAssignment(*stmt);
            out.push_back(std::move(stmt));
            return;
        }

        int keyword = -1;
        // Numbers are let through because a few database names begin with a digit.
        if (t.kind == Tok::Ident || t.kind == Tok::Int || t.kind == Tok::Float) {
            if (const NameIndex::Entry* cmd = matchName(t, false)) {
                // The database may also list words that have a syntax of their own. Those go to
                // parseKeyword(); other entries take a plain comma-separated argument list. In
                // both cases the match has already stepped over the name.
                if (Names::isStatementKeyword(cmd->keyword)) {
                    keyword = cmd->keyword;
                } else {
                    parseCommandArgs(*stmt, *cmd, c);
                    out.push_back(std::move(stmt));
                    return;
                }
            } else if (t.kind == Tok::Ident && Names::isStatementKeyword(t.name)) {
                // Nothing matched, so the keyword is still unread. Stepping over it gives
                // parseKeyword() the same starting point as a match would.
                keyword = t.name;
                next();
            }
        }

        if (keyword >= 0) {
            parseKeyword(keyword, *stmt, out, c);
            if (stmt) out.push_back(std::move(stmt));
            return;
        }

        if (t.kind == Tok::Ident) {
            next();
            if (peek().kind == Tok::LParen) {
                // `a(1) = 5` and `a(1)` begin alike, so the name and arguments are read first and
                // the next token decides between an assignment and a call. Both keep the same
                // Index node as their target; whether `a` is an array or a function is not checked
                // here.
                ExprPtr target = parseIndexTail(t);
                Token eq = peek();
                if (eq.kind == Tok::Op && eq.text == "=") {
                    next();
                    stmt->kind = Stmt::Assign;
                    stmt->target = std::move(target);
                    stmt->exprs.push_back(parseExpr());
                } else {
                    stmt->kind = Stmt::UserCall;
                    stmt->target = std::move(target);
                }
                out.push_back(std::move(stmt));
                return;
            }
            fail(t.pos, "unknown command '" + std::string(t.text) + "'");
        }
        fail(t.pos, "expected a statement, found " + describe(t));
    }

    // Whether '=' follows the identifier `t` just peeked at. Blanks are skipped
    // here; anything that might be a comment goes through the scanner.
    bool followedByEquals(const Token& t) {
        size_t q = t.end;
        while (q < src_.size() && (src_[q] == ' ' || src_[q] == '\t')) ++q;
        if (q >= src_.size()) return false;
        const char c = src_[q];
        if (c == '=') return true;
        // With other characters the next token cannot be '=', so the answer is known without
        // scanning a second token.
        if (c != 'r' && c != 'R' && c != '`' && !chars::is(c, chars::Blank)) return false;
        const Token& after = sc_.peekSecond();
        return after.kind == Tok::Op && after.text == "=";
    }

    void parseAssignment(Stmt& s) {
        // followedByEquals() has already seen the name and the '=', so neither is checked again.
        Token name = next();
        s.kind = Stmt::Assign;
        auto v = ctx_.nodes.make<Expr>();
        v->kind = Expr::Var;
        v->pos = name.pos;
        v->s = name.text;
        v->name = name.name;
        s.target = std::move(v);
        next();  // '='
        s.exprs.push_back(parseExpr());
    }

    void parseCommandArgs(Stmt& s, const NameIndex::Entry& cmd, Context c) {
        s.kind = Stmt::Command;
        s.name = cmd.name;
        // Borrowed from the name database, not copied. The number of arguments read below is not
        // compared with these overloads here.
        s.cmd = cmd.overloads;
        if (isStatementEnd(peek(), c)) return;
        for (;;) {
            s.exprs.push_back(parseExpr());
            if (peek().kind != Tok::Comma) break;
            next();
        }
    }

    // Returns a copy, which stays valid when a later match moves the token array. The test is on
    // the token kind alone, so a keyword passes as well.
    Token expectIdent(const char* what) {
        Token t = next();
        if (t.kind != Tok::Ident) fail(t.pos, std::string("expected ") + what + ", found " + describe(t));
        return t;
    }

    void expectOp(const char* op, const char* what) {
        Token t = next();
        if (t.kind != Tok::Op || t.text != op) fail(t.pos, std::string("expected ") + what + ", found " + describe(t));
    }

    void expectKind(Tok k, const char* what) {
        Token t = next();
        if (t.kind != k) fail(t.pos, std::string("expected ") + what + ", found " + describe(t));
    }

    // A variable or array element written to by READ, INPUT, INC, FOR.
    ExprPtr parseTarget() {
        Token t = expectIdent("a variable");
        if (peek().kind == Tok::LParen) return parseIndexTail(t);
        auto v = ctx_.nodes.make<Expr>();
        v->kind = Expr::Var;
        v->pos = t.pos;
        v->s = t.text;
        v->name = t.name;
        return v;
    }

    void parseBlockUntil(Block& body, Context c, std::initializer_list<int> ends, const Pos& open, const char* opener,
                         const char* closer) {
        bool saveStart = atLineStart_;
        parseStatements(body, c, ends);
        (void)saveStart;
        // The error points at the opening statement, since the end of the file would not show
        // which block was left open. When this does not throw, the next token is one of `ends`.
        if (peek().kind == Tok::End) fail(open, std::string(opener) + " without " + closer);
    }

    // Called with the keyword already read and `s.pos` at its start. Fills `s` in place and
    // returns with the statement end unread; parseStatement() then adds `s` to the block.
    void parseKeyword(int word, Stmt& s, Block& out, Context c) {
        if (word == kw::Let) {
            Token name = peek();
            if (name.kind != Tok::Ident) fail(name.pos, "expected a variable after LET");
            ExprPtr target = parseTarget();
            expectOp("=", "'=' in the assignment");
            s.kind = Stmt::Assign;
            s.target = std::move(target);
            s.exprs.push_back(parseExpr());
            return;
        }
        if (word == kw::If) {
            s.kind = Stmt::If;
            s.exprs.push_back(parseExpr());
            bool then = false;
            if (isWord(peek(), kw::Then)) {
                next();
                then = true;
            }
            Token t = peek();
            // What follows the condition picks the form, with or without THEN. `IF a : PRINT 1 :
            // ENDIF` is therefore a block IF although it stands on one line.
            if (t.kind == Tok::Newline || t.kind == Tok::End || t.kind == Tok::Colon) {
                parseBlockUntil(s.body, Context::Block, {kw::Else, kw::EndIf}, s.pos, "IF", "ENDIF");
                Token k = next();
                if (k.name == kw::Else) {
                    s.hasElse = true;
                    // ELSE is among the terminators only so that a second one stops the body here
                    // and gets its own message below.
                    parseBlockUntil(s.elseBody, Context::Block, {kw::EndIf, kw::Else}, s.pos, "IF", "ENDIF");
                    Token k2 = next();
                    if (k2.name == kw::Else) fail(k2.pos, "a second ELSE in the same IF");
                }
                return;
            }
            if (!then) fail(t.pos, "expected THEN or the end of the line after the IF condition");
            parseSingleLine(s.body);
            // An ELSE goes to the innermost one-line IF, because that call sees it first. In `IF a
            // THEN IF b THEN x = 1 ELSE x = 2 ELSE x = 3` the first ELSE belongs to b; the second
            // ends that inner statement and is picked up here for a.
            if (isWord(peek(), kw::Else)) {
                next();
                s.hasElse = true;
                parseSingleLine(s.elseBody);
            }
            return;
        }
        if (word == kw::Do) {
            s.kind = Stmt::Do;
            ++loopDepth_;
            parseBlockUntil(s.body, Context::Block, {kw::Loop}, s.pos, "DO", "LOOP");
            --loopDepth_;
            next();
            return;
        }
        if (word == kw::While) {
            s.kind = Stmt::While;
            s.exprs.push_back(parseExpr());
            ++loopDepth_;
            parseBlockUntil(s.body, Context::Block, {kw::EndWhile}, s.pos, "WHILE", "ENDWHILE");
            --loopDepth_;
            next();
            return;
        }
        if (word == kw::Repeat) {
            s.kind = Stmt::Repeat;
            ++loopDepth_;
            parseBlockUntil(s.body, Context::Block, {kw::Until}, s.pos, "REPEAT", "UNTIL");
            --loopDepth_;
            // The condition stands after the body, so UNTIL is stepped over first and exprs[0] is
            // the condition, as it is for WHILE.
            next();
            s.exprs.push_back(parseExpr());
            return;
        }
        if (word == kw::For) {
            s.kind = Stmt::For;
            Token v = expectIdent("the loop variable after FOR");
            if (peek().kind == Tok::LParen)
                fail(v.pos, "the FOR variable must be an integer variable, not an array element");
            // The type is derived from the spelling of the name alone, so no declaration is needed
            // to decide this.
            if (typeOfName(v.text) != Type::Int) fail(v.pos, "the FOR variable must be an integer variable");
            auto var = ctx_.nodes.make<Expr>();
            var->kind = Expr::Var;
            var->pos = v.pos;
            var->s = v.text;
            var->name = v.name;
            s.target = std::move(var);
            expectOp("=", "'=' after the FOR variable");
            s.exprs.push_back(parseExpr());
            Token to = next();
            if (!isWord(to, kw::To)) fail(to.pos, "expected TO in the FOR statement, found " + describe(to));
            s.exprs.push_back(parseExpr());
            if (isWord(peek(), kw::Step)) {
                next();
                s.exprs.push_back(parseExpr());
            } else {
                // Keeps the layout fixed at start, limit, step: `FOR i = 1 TO 10` stores 1, 10 and
                // null. Whoever reads exprs[2] must test it for null.
                s.exprs.push_back(nullptr);
            }
            ++loopDepth_;
            parseBlockUntil(s.body, Context::Block, {kw::Next}, s.pos, "FOR", "NEXT");
            --loopDepth_;
            next();
            Token n = peek();
            // The name after NEXT is optional, and here it is only recorded, not compared with the
            // loop variable. ELSE is not such a name: in a one-line IF it begins the other branch.
            if (n.kind == Tok::Ident && n.name != kw::Else) {
                next();
                s.nextName = n.text;
                s.nextId = n.name;
                s.nextPos = n.pos;
            }
            return;
        }
        if (word == kw::Exit) {
            if (loopDepth_ == 0) fail(s.pos, "EXIT outside a loop");
            s.kind = Stmt::Exit;
            return;
        }
        if (word == kw::Goto || word == kw::Gosub) {
            s.kind = word == kw::Goto ? Stmt::Goto : Stmt::Gosub;
            // The label is stored but not looked up, so it may be defined further down.
            Token l = expectIdent("a label name");
            s.name = l.text;
            s.nameId = l.name;
            return;
        }
        if (word == kw::Return) {
            s.kind = Stmt::Return;
            return;
        }
        if (word == kw::End) {
            s.kind = Stmt::End;
            return;
        }
        if (word == kw::Stop) {
            s.kind = Stmt::Stop;
            return;
        }
        if (word == kw::Function) {
            if (inFunction_ || c == Context::SingleLineIf)
                fail(s.pos, "a FUNCTION cannot be declared inside another statement or function");
            s.kind = Stmt::Function;
            Token n = expectIdent("the function name");
            s.name = n.text;
            s.nameId = n.name;
            expectKind(Tok::LParen, "'(' after the function name");
            if (peek().kind != Tok::RParen) {
                for (;;) {
                    Token p = expectIdent("a parameter name");
                    // `params` and `paramPos` grow together; the same index in both means the same
                    // parameter.
                    s.params.push_back(p.name);
                    s.paramPos.push_back(p.pos);
                    if (peek().kind != Tok::Comma) break;
                    next();
                }
            }
            expectKind(Tok::RParen, "')' after the parameters");
            inFunction_ = true;
            int saveLoops = loopDepth_;
            // A loop around the declaration does not count inside the body, so an EXIT there needs
            // a loop of its own.
            loopDepth_ = 0;
            try {
                // A new FUNCTION also ends the body. The missing ENDFUNCTION is then reported for
                // the function that lacks it, not for the one that follows.
                parseBlockUntil(s.body, Context::Block, {kw::EndFunction, kw::Function}, s.pos, "FUNCTION",
                                "ENDFUNCTION");
            } catch (...) {
                // This parser object goes on being used after the error, so both members are put
                // back before the rethrow. If inFunction_ stayed set, a later FUNCTION would be
                // refused as nested.
                inFunction_ = false;
                loopDepth_ = saveLoops;
                throw;
            }
            inFunction_ = false;
            loopDepth_ = saveLoops;
            Token e = next();
            if (e.name == kw::Function) fail(s.pos, "FUNCTION without ENDFUNCTION");
            // ENDFUNCTION becomes the last statement of the body and carries the optional return
            // value, so a parsed function body is never empty. Without a value its exprs stay
            // empty.
            auto end = ctx_.nodes.make<Stmt>();
            end->kind = Stmt::EndFunction;
            end->pos = e.pos;
            if (!isStatementEnd(peek(), Context::Block)) end->exprs.push_back(parseExpr());
            s.body.push_back(std::move(end));
            return;
        }
        if (word == kw::ExitFunction) {
            if (!inFunction_) fail(s.pos, "EXITFUNCTION outside a function");
            s.kind = Stmt::ExitFunction;
            if (!isStatementEnd(peek(), c)) s.exprs.push_back(parseExpr());
            return;
        }
        if (word == kw::Data) {
            s.kind = Stmt::Data;
            for (;;) {
                // One value per round. After a comma another value must follow, so a trailing
                // comma fails on the line end.
                Token t = next();
                bool neg = false;
                if (t.kind == Tok::Op && (t.text == "-" || t.text == "+")) {
                    neg = t.text == "-";
                    t = next();
                    if (t.kind != Tok::Int && t.kind != Tok::Float)
                        fail(t.pos, "expected a number after the sign in DATA");
                }
                Stmt::DataValue d;
                if (t.kind == Tok::Int) {
                    // Negated in 64 bits before the range test: `-2147483648` gives exactly the
                    // lowest 32-bit value and passes, while 2147483648 without a minus is
                    // rejected.
                    int64_t v = neg ? -t.i : t.i;
                    if (v > 2147483647LL) fail(t.pos, "integer literal larger than 2147483647");
                    d.type = 'l';
                    d.i = int32_t(v);
                } else if (t.kind == Tok::Float) {
                    d.type = 'f';
                    d.f = neg ? -t.f : t.f;
                } else if (t.kind == Tok::String) {
                    d.type = 's';
                    d.s = t.text;
                } else {
                    fail(t.pos, "DATA holds only numbers and strings in quotes, found " + describe(t));
                }
                s.data.push_back(std::move(d));
                if (peek().kind != Tok::Comma) break;
                next();
            }
            return;
        }
        if (word == kw::Read) {
            s.kind = Stmt::Read;
            for (;;) {
                s.targets.push_back(parseTarget());
                if (peek().kind != Tok::Comma) break;
                next();
            }
            return;
        }
        if (word == kw::Restore) {
            s.kind = Stmt::Restore;
            // The label is optional; without one `name` stays as it was made. ELSE is left alone
            // because it may end a one-line IF branch.
            if (peek().kind == Tok::Ident && peek().name != kw::Else) {
                const Token l = next();
                s.name = l.text;
                s.nameId = l.name;
            }
            return;
        }
        if (word == kw::Print) {
            s.kind = Stmt::Print;
            // The flag ends up describing the last item: `PRINT a; b` sets it after a and clears
            // it after b, while `PRINT a; b;` leaves it set. Which of the two separators was used
            // is not kept. Anything left after an item without a separator is caught by the
            // caller's expectStatementEnd().
            while (!isStatementEnd(peek(), c)) {
                s.exprs.push_back(parseExpr());
                Token sep = peek();
                if (sep.kind == Tok::Semicolon || sep.kind == Tok::Comma) {
                    next();
                    s.trailingSeparator = true;
                } else {
                    s.trailingSeparator = false;
                    break;
                }
            }
            return;
        }
        if (word == kw::Input) {
            s.kind = Stmt::Input;
            if (peek().kind == Tok::String) {
                Token t = next();
                auto e = ctx_.nodes.make<Expr>();
                e->kind = Expr::StrLit;
                e->pos = t.pos;
                e->s = t.text;
                s.exprs.push_back(std::move(e));
                Token sep = next();
                if (sep.kind != Tok::Semicolon && sep.kind != Tok::Comma)
                    fail(sep.pos, "expected ';' after the INPUT prompt");
            } else {
                // exprs[0] is the prompt, or null when there is none. Only a string literal counts
                // as a prompt; anything else is read as the target.
                s.exprs.push_back(nullptr);
            }
            s.target = parseTarget();
            return;
        }
        if (word == kw::Inc || word == kw::Dec) {
            s.kind = Stmt::IncDec;
            s.name = keywordText(word);
            s.cmd = &ctx_.names->overloads(s.name);
            s.target = parseTarget();
            // Without an amount exprs stays empty; no default value is filled in here.
            if (peek().kind == Tok::Comma) {
                next();
                s.exprs.push_back(parseExpr());
            }
            return;
        }
        if (word == kw::Dim || word == kw::Undim) {
            s.kind = word == kw::Dim ? Stmt::Dim : Stmt::Undim;
            for (;;) {
                Token n = expectIdent("an array name");
                if (peek().kind != Tok::LParen) fail(peek().pos, "expected '(' after the array name");
                // The bounds are read like the arguments of an element, so `DIM a(10, 5)` gives an
                // Index node with two args. The count is tested for DIM alone, which leaves `UNDIM
                // a()` valid.
                ExprPtr a = parseIndexTail(n);
                if (s.kind == Stmt::Dim && (a->args.empty() || a->args.size() > 5))
                    fail(n.pos, "DIM needs 1 to 5 upper bounds");
                s.targets.push_back(std::move(a));
                if (peek().kind != Tok::Comma) break;
                next();
            }
            return;
        }
        if (word == kw::SaveArray || word == kw::LoadArray) {
            s.kind = Stmt::ArrayFile;
            s.name = keywordText(word);
            s.cmd = &ctx_.names->overloads(s.name);
            s.exprs.push_back(parseExpr());
            expectKind(Tok::Comma, "',' before the array");
            Token n = expectIdent("an array name");
            // Names the whole array: an Index node without args, the same for `a` and `a()`.
            // Anything between the parentheses is an error.
            s.target = ctx_.nodes.make<Expr>();
            s.target->kind = Expr::Index;
            s.target->pos = n.pos;
            s.target->s = n.text;
            s.target->name = n.name;
            if (peek().kind == Tok::LParen) {
                next();
                expectKind(Tok::RParen, "'()' after the array name");
            }
            return;
        }
        // Keywords that only close or continue a structure.
        if (word == kw::Else || word == kw::EndIf || word == kw::Loop || word == kw::EndWhile || word == kw::Until ||
            word == kw::Next || word == kw::EndFunction)
            fail(s.pos, std::string(keywordText(word)) + " without a matching opening statement");
        fail(s.pos, "unexpected " + std::string(keywordText(word)));
        (void)out;
    }

    // Statements of a one-line IF branch, up to ELSE or the end of the line.
    void parseSingleLine(Block& body) {
        for (;;) {
            Token t = peek();
            if (t.kind == Tok::Newline || t.kind == Tok::End) return;
            // Left unread for the IF that owns this branch.
            if (isWord(t, kw::Else)) return;
            if (t.kind == Tok::Colon) {
                next();
                continue;
            }
            if (t.kind == Tok::Ident &&
                (t.name == kw::EndIf || t.name == kw::Loop || t.name == kw::EndWhile || t.name == kw::Until ||
                 t.name == kw::Next || t.name == kw::EndFunction || t.name == kw::Function))
                fail(t.pos, std::string(t.text) + " cannot stand in a one-line IF");
            bool saveStart = atLineStart_;
            // The IF itself may have begun the line, in which case the flag is still true.
            // Cleared, it keeps a name followed by ':' inside the branch from being taken for a
            // label.
            atLineStart_ = false;
            parseStatement(body, Context::SingleLineIf);
            atLineStart_ = saveStart;
            expectStatementEnd(Context::SingleLineIf);
        }
    }

    void include(Pos pos, const std::string& name, Block& out) {
        if (!ctx_.loader) fail(pos, "#INCLUDE is not available here");
        std::string path, text;
        if (!ctx_.loader(ctx_.files[size_t(file_)], name, path, text))
            fail(pos, "cannot read the included file \"" + name + "\"");
        // A path that was loaded before adds nothing and is no error. This also ends a cycle of
        // files that include each other.
        if (!ctx_.included.insert(path).second) return;
        // Each inner parser counts its own depth_ from 0, so nested includes need a limit of their
        // own.
        if (ctx_.includeDepth > 32) fail(pos, "#INCLUDE nested too deeply");
        // Taken before the push, so it is the index the new path is about to get: with one file
        // listed, the next one becomes 1.
        int index = int(ctx_.files.size());
        ctx_.files.push_back(path);
        ++ctx_.includeDepth;
        // The text is moved into the context first, since the parser only holds a view of it. The
        // inner parser runs to the end of its own file, so a block cannot open in one file and
        // close in another, and an EXIT needs its loop in the same file.
        Parser inner(ctx_.texts.emplace_back(std::move(text)), index, ctx_);
        Block b = inner.parseProgram();
        --ctx_.includeDepth;
        for (auto& st : b) out.push_back(std::move(st));
    }

    // ---- expressions ----------------------------------------------------

    ExprPtr parseIndexTail(const Token& name) {
        // Serves array elements, user function calls and DIM alike. Everything needed from `name`
        // is copied before parseArgs(), where a match may move the token it refers to.
        auto e = ctx_.nodes.make<Expr>();
        e->kind = Expr::Index;
        e->pos = name.pos;
        e->s = name.text;
        e->name = name.name;
        expectKind(Tok::LParen, "'('");
        parseArgs(*e);
        return e;
    }

    // Arguments up to and including ')'; the '(' has been read.
    void parseArgs(Expr& e) {
        // `()` leaves args empty. After a comma an expression is required, so `(1,)` fails inside
        // parseExpr().
        if (peek().kind == Tok::RParen) {
            next();
            return;
        }
        for (;;) {
            e.args.push_back(parseExpr());
            const Token& t = next();
            if (t.kind == Tok::RParen) return;
            if (t.kind != Tok::Comma) fail(t.pos, "expected ',' or ')' in the argument list, found " + describe(t));
        }
    }

    ExprPtr binary(Op op, Pos pos, ExprPtr a, ExprPtr b) {
        // Later passes walk expressions recursively; keep chains within reason.
        if (++operators_ > 1500) fail(pos, "statement too long: more than 1500 operators");
        auto e = ctx_.nodes.make<Expr>();
        e->kind = Expr::Binary;
        e->op = op;
        e->pos = pos;
        e->args.reserve(2);
        e->args.push_back(std::move(a));
        e->args.push_back(std::move(b));
        return e;
    }

    // Statements, expressions and operands nested at this moment, all in one count; see
    // DepthGuard.
    int depth_ = 0;
    // Binary nodes built for the current statement. A long chain such as a + b + c deepens the
    // tree by one per operator while depth_ stays level, because parseLevel() loops there, so the
    // chain needs its own limit.
    int operators_ = 0;
    // Bounds the recursion of the parser. A pair of parentheses costs two steps, one in
    // parseExpr() and one in parsePrimary(): at the top level `x = 1` reaches 3 and `x = ((1))`
    // reaches 7.
    struct DepthGuard {
        Parser& p;
        explicit DepthGuard(Parser& parser, Pos pos) : p(parser) {
            if (++p.depth_ > 200) p.fail(pos, "statements or expressions nested too deeply");
        }
        ~DepthGuard() { --p.depth_; }
    };

    // Binary operators by level, loosest first: OR, AND, comparisons, + -, * /.
    // NOT sits between AND and the comparisons, so it may only open an operand
    // of OR or AND; ^ and the signs bind tighter (parseUnary).
    enum Level { OrLevel, AndLevel, CompareLevel, AddLevel, MulLevel, Operand };
    // Sets `op` only when the result is not Operand, so the level has to be tested before `op` is
    // read. Does not consume the token.
    Level binaryOperator(const Token& t, Op& op) const {
        if (t.kind == Tok::Op) {
            const std::string_view s = t.text;
            if (s.size() == 1) {
                switch (s[0]) {
                    case '+': op = Op::Add; return AddLevel;
                    case '-': op = Op::Sub; return AddLevel;
                    case '*': op = Op::Mul; return MulLevel;
                    case '/': op = Op::Div; return MulLevel;
                    case '=': op = Op::Eq; return CompareLevel;
                    case '<': op = Op::Lt; return CompareLevel;
                    case '>': op = Op::Gt; return CompareLevel;
                    default: return Operand;
                }
            }
            if (s == "<>")
                op = Op::Ne;
            else if (s == "<=")
                op = Op::Le;
            else if (s == ">=")
                op = Op::Ge;
            else
                return Operand;
            return CompareLevel;
        }
        if (t.kind == Tok::Ident) {
            if (t.name == kw::Or) return op = Op::Or, OrLevel;
            if (t.name == kw::And) return op = Op::And, AndLevel;
        }
        return Operand;
    }

    ExprPtr parseExpr() {
        DepthGuard g(*this, peek().pos);
        return parseLevel(OrLevel);
    }
    // Operators of level `min` and tighter, each level left-associative.
    ExprPtr parseLevel(Level min) {
        // NOT may open an operand only at the two loosest levels. Called for a tighter level this
        // starts at the signs, and a NOT there ends up in parsePrimary().
        ExprPtr left = min <= AndLevel ? parseNot() : parseUnary();
        for (;;) {
            Op op;
            const Level level = binaryOperator(peek(), op);
            // Operand is the highest value of the enum, so `level < min` alone would not stop at a
            // token that is no operator.
            if (level < min || level == Operand) return left;
            const Pos pos = next().pos;
            // The right side takes only tighter operators. In `10 - 3 - 2` it returns 3 at the
            // second minus, and the loop builds (10 - 3) - 2; in `2 + 3 * 4` it takes 3 * 4 whole.
            // AND calls parseNot() instead, because the next level up would not accept a NOT.
            left = binary(op, pos, std::move(left), level == AndLevel ? parseNot() : parseLevel(Level(level + 1)));
        }
    }
    // NOT takes a whole comparison: `NOT a = b` means NOT (a = b), and `NOT a AND b` means (NOT a)
    // AND b. It calls itself for repeated NOTs, hence the guard.
    ExprPtr parseNot() {
        if (isWord(peek(), kw::Not)) {
            Token t = next();
            DepthGuard g(*this, t.pos);
            auto e = ctx_.nodes.make<Expr>();
            e->kind = Expr::Unary;
            e->op = Op::Not;
            e->pos = t.pos;
            e->args.push_back(parseNot());
            return e;
        }
        return parseLevel(CompareLevel);
    }
    // A sign covers a following power but no product: `-2 ^ 2` is -(2 ^ 2), and `-a * b` is (-a) *
    // b. The sign token is copied because parsing the operand may move the token array.
    ExprPtr parseUnary() {
        const Token& ahead = peek();
        if (ahead.kind == Tok::Op && (ahead.text == "-" || ahead.text == "+")) {
            const Token t = next();
            DepthGuard g(*this, t.pos);
            ExprPtr operand = parseUnary();
            return negate(t, std::move(operand));
        }
        return parsePower();
    }
    // Folds the sign into a literal where it can and moves the literal's position to the sign;
    // other operands get a Neg node. A plus returns the operand unchanged, including a literal
    // still waiting for its minus.
    ExprPtr negate(const Token& t, ExprPtr operand) {
        if (t.text == "+") {
            if (operand->kind == Expr::StrLit) fail(t.pos, "unary '+' needs a number");
            return operand;
        }
        // Has to come before the general integer case: such a literal holds 0 in `i`, and negating
        // that would give 0.
        if (operand->kind == Expr::IntLit && operand->unsignedMax) {
            // An unsigned literal still waiting for its sign (2147483648).
            operand->i = int32_t(-2147483648LL);
            operand->unsignedMax = false;
            operand->pos = t.pos;
            return operand;
        }
        if (operand->kind == Expr::IntLit) {
            // Computed unsigned, because the operand can already be the lowest value: in
            // `--2147483648` the outer minus gets -2147483648, and the result wraps to the same
            // number where a signed negation would overflow.
            operand->i = int32_t(0u - uint32_t(operand->i));
            operand->pos = t.pos;
            return operand;
        }
        if (operand->kind == Expr::FloatLit) {
            operand->f = -operand->f;
            operand->pos = t.pos;
            return operand;
        }
        auto e = ctx_.nodes.make<Expr>();
        e->kind = Expr::Unary;
        e->op = Op::Neg;
        e->pos = t.pos;
        e->args.push_back(std::move(operand));
        return e;
    }
    // Powers group from the left: `2 ^ 3 ^ 2` is (2 ^ 3) ^ 2, which is 64 and not 512.
    ExprPtr parsePower() {
        ExprPtr left = parsePrimary();
        for (;;) {
            const Token& ahead = peek();
            if (ahead.kind != Tok::Op || ahead.text != "^") return left;
            const Token t = next();
            Token s = peek();
            ExprPtr right;
            // Allows one sign in front of the exponent, as in `2 ^ -1`. The sign covers just the
            // next operand, since parsePrimary() does not read a further `^`.
            if (s.kind == Tok::Op && (s.text == "-" || s.text == "+")) {
                next();
                right = negate(s, parsePrimary());
            } else {
                right = parsePrimary();
            }
            // Runs after the sign has been applied, so `2 ^ -2147483648` passes and `2 ^
            // 2147483648` is rejected.
            checkLiteral(right.get());
            left = binary(Op::Pow, t.pos, std::move(left), std::move(right));
        }
    }

    // 2147483648 is only valid with a unary minus in front of it.
    void checkLiteral(const Expr* e) {
        if (e->kind == Expr::IntLit && e->unsignedMax) fail(e->pos, "integer literal larger than 2147483647");
    }

    ExprPtr parsePrimary() {
        DepthGuard g(*this, peek().pos);
        const Token& t = peek();
        if (t.kind == Tok::Ident || t.kind == Tok::Int || t.kind == Tok::Float) {
            const Pos pos = t.pos;  // `t` may not outlive a match
            // Built-in functions are tried before variables and arrays. A match has also read the
            // '(', which is why parseArgs() follows directly.
            if (const NameIndex::Entry* fn = matchName(t, true)) {
                auto e = ctx_.nodes.make<Expr>();
                e->kind = Expr::Builtin;
                e->pos = pos;
                e->s = fn->name;
                e->fn = fn->overloads;
                parseArgs(*e);
                return e;
            }
        }
        // Reached only when nothing matched, so `t` still refers to the token read here.
        next();
        auto e = ctx_.nodes.make<Expr>();
        e->pos = t.pos;
        switch (t.kind) {
            case Tok::Int:
                e->kind = Expr::IntLit;
                if (t.i == 2147483648LL) {
                    e->unsignedMax = true;  // resolved by a unary minus, rejected otherwise
                    e->i = 0;
                } else {
                    e->i = int32_t(t.i);
                }
                return e;
            case Tok::Float:
                e->kind = Expr::FloatLit;
                e->f = t.f;
                return e;
            case Tok::String:
                e->kind = Expr::StrLit;
                e->s = t.text;
                return e;
            case Tok::LParen: {
                ExprPtr inner = parseExpr();
                // A sign outside the parentheses comes too late: `-(2147483648)` is an error. The
                // parentheses leave no node behind, only the inner expression is returned.
                checkLiteral(inner.get());
                expectKind(Tok::RParen, "')'");
                return inner;
            }
            case Tok::Ident:
                if (Names::isKeyword(t.name)) fail(t.pos, "expected a value, found the keyword " + std::string(t.text));
                // Array element or call of a user function: the tree does not tell them apart at
                // this point.
                if (peek().kind == Tok::LParen) return parseIndexTail(t);
                e->kind = Expr::Var;
                e->s = t.text;
                e->name = t.name;
                return e;
            default: fail(t.pos, "expected a value, found " + describe(t));
        }
    }
};

}  // namespace

// Parse errors do not reach the caller as exceptions but as entries in ctx.diagnostics, and the
// block then lacks the statements that failed, so check the diagnostics before using it. The block
// is built in the memory of ctx.nodes and must not outlive it.
Block parseSource(std::string_view text, int fileIndex, ParseContext& ctx) {
    Parser p(text, fileIndex, ctx);
    return p.parseProgram();
}

}  // namespace vantor::compiler
