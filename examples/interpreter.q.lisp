; interpreter.q.lisp: a small Lisp written in the language (repl-q;
; interpreter.p.lisp is the same program in the names of repl-p).
; Its expressions: numbers, names, (quote x), (if c a b), (lambda (x ...) e)
; and applications; its functions remember where they were made (static
; scope, with closures), and a function may stand in function position
; as an expression.

(define (list2 a b) (cons a (cons b nil)))
(define (list4 a b c d) (cons a (cons b (cons c (cons d nil)))))
(define (second l) (car (cdr l)))
(define (third l) (car (cdr (cdr l))))
(define (fourth l) (car (cdr (cdr (cdr l)))))
(define (is x s) (if (symbol? x) (= x s) #f))

; An environment is a list of (name value) lists, never empty.
(define (lookup name env) (cond ((= env nil) (quote unbound)) ((= name (car (car env))) (second (car env))) (#t (lookup name (cdr env)))))
(define (bind names values env) (if (= names nil) env (bind (cdr names) (cdr values) (cons (list2 (car names) (car values)) env))))

(define (evaluate e env) (cond ((number? e) e) ((symbol? e) (lookup e env)) ((is (car e) (quote quote)) (second e)) ((is (car e) (quote if)) (if (evaluate (second e) env) (evaluate (third e) env) (evaluate (fourth e) env))) ((is (car e) (quote lambda)) (list4 (quote closure) (second e) (third e) env)) (#t (run (evaluate (car e) env) (evlist (cdr e) env)))))
(define (evlist es env) (if (= es nil) nil (cons (evaluate (car es) env) (evlist (cdr es) env))))

; A function is (primitive op) or (closure names body env).
(define (run f args) (if (is (car f) (quote primitive)) (primitive (second f) (car args) (second args)) (evaluate (third f) (bind (second f) args (fourth f)))))
(define (primitive op a b) (cond ((is op (quote add)) (+ a b)) ((is op (quote sub)) (- a b)) ((is op (quote mul)) (* a b)) (#t (< a b))))
(define global (quote ((plus (primitive add)) (minus (primitive sub)) (times (primitive mul)) (less (primitive lt)))))

(evaluate (quote (plus 1 2)) global)
(evaluate (quote ((lambda (x) (times x x)) 7)) global)
(evaluate (quote (if (less 1 2) (quote yes) (quote no))) global)

; Closures: the inner function keeps x from the call that made it.
(evaluate (quote (((lambda (x) (lambda (y) (plus x y))) 3) 4)) global)

; Recursion without names: a function handed itself.
(define program (quote ((lambda (fact) (fact fact 10)) (lambda (self n) (if (less n 2) 1 (times n (self self (minus n 1))))))))
(evaluate program global)
